// Closing the window: the port closed, the engine's thread stopped and joined,
// nothing written, in every state the window can be in.

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>

#include "protocol/outgoing_records.h"
#include "protocol/response_records.h"
#include "window_testing.h"

namespace corvane::testing {
namespace {

enum class State {
  PortMissing,
  PortOpen,
  Disconnected,
  Capturing,
  EraseWatchdog,
  ProgrammingRun,
  RunWithFaceBehind,
  DeviceGone,
  TypingInASelector,
};

struct CloseCase {
  const char* what;
  State state;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.what; }

class CloseTest : public ::testing::TestWithParam<CloseCase> {
 protected:
  void Click(const char* name) { window->Find<QPushButton>(name)->click(); }

  void Capture() { window->Capture(pty); }

  void StartRun() {
    Capture();
    window->ChooseImage((images.Path() / "image.cry").string(), kBlockSize * 4);
    Click("BPicProgram");
    ASSERT_TRUE(window->form->Control().ImageOpen());
    ASSERT_EQ(pty.Read(kDataRecordLength).size(), static_cast<std::size_t>(kDataRecordLength));
  }

  PtyPair pty;
  TempFolder images;
  std::unique_ptr<FormInFolder> window;
};

TEST_P(CloseTest, EndsPromptlyAndSilently) {
  const CloseCase& c = GetParam();
  window = std::make_unique<FormInFolder>(c.state == State::PortMissing ? std::string()
                                                                        : pty.SlavePath());
  TForm1& form = *window->form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  switch (c.state) {
    case State::PortMissing:
    case State::PortOpen:
      break;
    case State::Disconnected:
      Click("connect");
      break;
    case State::Capturing:
      Click("Locate");
      break;
    case State::EraseWatchdog:
      Capture();
      Click("BErase");
      break;
    case State::ProgrammingRun:
      StartRun();
      break;
    case State::RunWithFaceBehind: {
      StartRun();
      // The acknowledgement of block 1 arrives; the engine sends block 2
      // while the window's event loop does not run, and what it has to show
      // waits in the face's queue.
      ASSERT_TRUE(
          pty.Write(BuildResponseRecord("1234", 1, kResponseAck, kStatusLoaderMode) + "\r\n"));
      ASSERT_EQ(pty.Read(kDataRecordLength).size(), static_cast<std::size_t>(kDataRecordLength));
      break;
    }
    case State::DeviceGone:
      pty.CloseMaster();
      pty.CloseSlave();
      break;
    case State::TypingInASelector:
      // Typed, not yet applied: closing must not apply it.
      QTest::keyClicks(window->Find<QComboBox>("CCommPort")->lineEdit(), QStringLiteral("0"));
      ASSERT_TRUE(window->pause->IsActive());
      break;
  }
  if (HasFatalFailure()) return;
  const bool runInProgress = form.Control().ImageOpen();
  const QString status = window->LogText("Memo1");
  const QString responses = window->LogText("DataResponse");

  const auto start = std::chrono::steady_clock::now();
  {
    Watchdog watchdog(std::string("closing the window: ") + c.what);
    EXPECT_TRUE(form.close());
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // Not a performance figure: a join that waited for a hand-off or a reader
  // would take the whole deadline.
  EXPECT_LT(took, std::chrono::seconds(5));

  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.Receiving());
  EXPECT_FALSE(form.Port().IsOpen());
  EXPECT_FALSE(form.SupervisionTimer().Deadline().has_value());
  EXPECT_FALSE(window->pause->IsActive());
  EXPECT_EQ(form.Control().ImageOpen(), runInProgress);
  // What was queued for the window before the close is not shown after it.
  QApplication::processEvents();
  QApplication::sendPostedEvents();
  EXPECT_EQ(window->LogText("Memo1"), status);
  EXPECT_EQ(window->LogText("DataResponse"), responses);
  if (c.state == State::RunWithFaceBehind) {
    EXPECT_EQ(pty.Drain(), 0u);  // nothing went out after block 2
  }
  window.reset();  // and the window goes away cleanly
}

INSTANTIATE_TEST_SUITE_P(States, CloseTest,
                         ::testing::Values(CloseCase{"PortMissing", State::PortMissing},
                                           CloseCase{"PortOpen", State::PortOpen},
                                           CloseCase{"Disconnected", State::Disconnected},
                                           CloseCase{"Capturing", State::Capturing},
                                           CloseCase{"EraseWatchdog", State::EraseWatchdog},
                                           CloseCase{"ProgrammingRun", State::ProgrammingRun},
                                           CloseCase{"RunWithFaceBehind", State::RunWithFaceBehind},
                                           CloseCase{"DeviceGone", State::DeviceGone},
                                           CloseCase{"TypingInASelector",
                                                     State::TypingInASelector}),
                         [](const auto& info) { return std::string(info.param.what); });

// Closing ends the program: the event loop that main runs returns.
TEST(ProgramEndTest, ClosingTheWindowEndsTheEventLoop) {
  PtyPair pty;
  FormInFolder window(pty.SlavePath());
  window.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.form.get()));
  QTimer::singleShot(0, window.form.get(), [&] { window.form->close(); });
  Watchdog watchdog("the event loop did not end after the window closed");
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(window.form->Receiving());
}

}  // namespace
}  // namespace corvane::testing
