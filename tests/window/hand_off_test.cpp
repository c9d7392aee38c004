// The receive thread's hand-off onto the window thread, alone and in the window.

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QThread>
#include <atomic>

#include "window/window_hand_off.h"
#include "window_testing.h"

namespace corvane::testing {
namespace {

class HandOffTest : public ::testing::Test {
 protected:
  QObject context;
  std::vector<std::string> handled;
  std::vector<bool> onWindowThread;
  WindowHandOff handOff{context, [this](const std::string& line) {
                          onWindowThread.push_back(QThread::currentThread() == context.thread());
                          if (line == "throw") throw std::runtime_error("handler failed");
                          handled.push_back(line);
                        }};
};

TEST_F(HandOffTest, RunsOnTheWindowThreadAndReturnsWhenHandled) {
  std::atomic<bool> returned{false};
  std::atomic<std::size_t> seenOnReturn{0};
  std::thread receiver([&] {
    for (const char* line : {"one", "two"}) {
      handOff.Deliver(line);
      seenOnReturn = handled.size();  // written before Deliver returned
    }
    returned = true;
  });
  ASSERT_TRUE(WaitForWindow([&] { return returned.load(); }));
  receiver.join();
  EXPECT_EQ(handled, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(seenOnReturn.load(), 2u);
  EXPECT_EQ(onWindowThread, (std::vector<bool>{true, true}));
  EXPECT_EQ(handOff.Waiting(), 0);
}

TEST_F(HandOffTest, CancelReleasesAWaitingCallThatThenDoesNothing) {
  std::atomic<bool> returned{false};
  std::thread receiver([&] {
    handOff.Deliver("pending");
    returned = true;
  });
  // No event loop runs: the call stays queued, the receiver waits.
  ASSERT_TRUE(WaitFor([&] { return handOff.Waiting() == 1; }));
  EXPECT_FALSE(returned.load());
  {
    Watchdog watchdog("a cancelled hand-off did not return");
    handOff.Cancel();
    receiver.join();
  }
  EXPECT_TRUE(returned.load());
  // The queued call runs now, after cancellation, and does nothing.
  QApplication::processEvents();
  QApplication::sendPostedEvents();
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(onWindowThread.empty());

  // Later calls return at once without reaching the handler.
  std::thread late([&] { handOff.Deliver("late"); });
  {
    Watchdog watchdog("a hand-off after cancellation waited");
    late.join();
  }
  QApplication::processEvents();
  EXPECT_TRUE(handled.empty());
}

TEST_F(HandOffTest, AThrowingHandlerStillReleasesTheReceiver) {
  std::atomic<bool> returned{false};
  std::thread receiver([&] {
    handOff.Deliver("throw");
    handOff.Deliver("after");
    returned = true;
  });
  ASSERT_TRUE(WaitForWindow([&] { return returned.load(); }));
  receiver.join();
  EXPECT_EQ(handled, std::vector<std::string>{"after"});
}

// Lines that arrived together: one queued call handles them one after the
// other, in order; the receiver returns once all are handled.
TEST_F(HandOffTest, ABatchIsHandledInOrderInOneCall) {
  std::atomic<bool> returned{false};
  std::atomic<std::size_t> seenOnReturn{0};
  std::thread receiver([&] {
    handOff.Deliver(std::vector<std::string>{"a", "throw", "b", "c"});
    seenOnReturn = handled.size();
    returned = true;
  });
  // Nothing runs until the window's loop does; then the whole batch at once.
  ASSERT_TRUE(WaitFor([&] { return handOff.Waiting() == 1; }));
  EXPECT_TRUE(handled.empty());
  QApplication::sendPostedEvents();
  ASSERT_TRUE(WaitFor([&] { return returned.load(); }));
  receiver.join();
  EXPECT_EQ(handled, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(seenOnReturn.load(), 3u);
  EXPECT_EQ(onWindowThread, (std::vector<bool>(4, true)));
}

// Asked before each line: once the port the lines came from is closed, the
// rest of the batch is dropped, as the port's buffer would be; a batch whose
// port closed before the window got to it is dropped whole.
TEST(HandOffBatchTest, LinesOfAClosedPortAreDropped) {
  QObject context;
  std::vector<std::string> handled;
  bool portOpen = true;
  WindowHandOff handOff(
      context,
      [&](const std::string& line) {
        handled.push_back(line);
        if (line == "close") portOpen = false;
      },
      [&] { return portOpen; });
  std::thread receiver([&] {
    handOff.Deliver(std::vector<std::string>{"one", "close", "dropped", "too"});
  });
  ASSERT_TRUE(WaitForWindow([&] { return handled.size() >= 2 && handOff.Waiting() == 0; }));
  receiver.join();
  EXPECT_EQ(handled, (std::vector<std::string>{"one", "close"}));

  // Read while the port was open, closed before the window handles it.
  handled.clear();
  portOpen = true;
  std::thread late([&] { handOff.Deliver(std::vector<std::string>{"first", "second"}); });
  ASSERT_TRUE(WaitFor([&] { return handOff.Waiting() == 1; }));
  portOpen = false;
  ASSERT_TRUE(WaitForWindow([&] { return handOff.Waiting() == 0; }));
  late.join();
  EXPECT_TRUE(handled.empty());
  // The same on the window thread itself.
  handOff.Deliver(std::vector<std::string>{"first", "second"});
  EXPECT_TRUE(handled.empty());
}

TEST_F(HandOffTest, ACallFromTheWindowThreadRunsDirectly) {
  handOff.Deliver("direct");
  EXPECT_EQ(handled, std::vector<std::string>{"direct"});
}

// Lines from the port reach both logs on the window thread, one at a time,
// in order.
TEST(WindowReceptionTest, LinesFromThePortReachTheLogsInOrder) {
  PtyPair pty;
  FormInFolder window(pty.SlavePath());
  const int statusBefore = window.form->Surface().Lines(Log::StatusLog).Count();
  // Two lines in one burst, an empty line that reaches no log, then a line
  // in pieces.
  ASSERT_TRUE(pty.Write("first\r\nsecond\r\n\r\nth"));
  ASSERT_TRUE(
      WaitForWindow([&] { return window.form->Surface().Lines(Log::ResponseLog).Count() == 2; }));
  ASSERT_TRUE(pty.Write("ird\r\n"));
  ASSERT_TRUE(
      WaitForWindow([&] { return window.form->Surface().Lines(Log::ResponseLog).Count() == 3; }));

  const QStringList responses = window.LogText("DataResponse").split(u'\n');
  const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d (first|second|third)$"));
  ASSERT_EQ(responses.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(stamped.match(responses[i]).hasMatch()) << responses[i].toStdString();
  }
  EXPECT_TRUE(responses[0].endsWith(" first"));
  EXPECT_TRUE(responses[1].endsWith(" second"));
  EXPECT_TRUE(responses[2].endsWith(" third"));
  const QStringList status = window.LogText("Memo1").split(u'\n').mid(statusBefore);
  EXPECT_EQ(status,
            (QStringList{"Invalid Record Received ->first", "Invalid Record Received ->second",
                         "Invalid Record Received ->third"}));
}

}  // namespace
}  // namespace corvane::testing
