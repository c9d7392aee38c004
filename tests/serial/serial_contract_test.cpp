// What SerialPort promises on every system, run against each system's peer:
// a pty pair on POSIX, the COM pair under Wine or on Windows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "serial/line_buffer.h"
#include "serial/recv_thread.h"
#include "serial/serial_port.h"
#include "serial_peer.h"
#include "test_wait.h"

namespace corvane {
namespace {

using testing::kDeadline;
using testing::kSystemCodes;
using testing::SerialPeer;
using testing::WaitFor;

// Passes the size explicitly, so NUL bytes inside s are sent as data, and an empty string becomes
// a valid pointer with length 0. The result is the number of bytes taken, so 0 can mean a failure
// or an empty send; LastError tells them apart.
int Send(SerialPort& port, const std::string& s) {
  return port.SendBuffer(reinterpret_cast<const std::uint8_t*>(s.data()),
                         static_cast<int>(s.size()));
}

// Checks the texts of the layer's own codes on a port that was never opened, so ErrorText has to
// work without a device.
TEST(SerialContract, OwnErrorTexts) {
  SerialPort port;
  EXPECT_EQ(port.ErrorText(kSerialOk), "OK");
  EXPECT_EQ(port.ErrorText(kErrNotSerialPort), "Not a serial port");
  EXPECT_EQ(port.ErrorText(kErrSystemConsole), "is the system console");
  std::set<std::string> own;
  for (int code :
       {kErrNotOpen, kErrAlreadyOpen, kErrWriteTimeout, kErrClosedWhileWaiting, kErrWokenUp}) {
    const std::string text = port.ErrorText(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find("Unknown"), std::string::npos) << code;
    own.insert(text);
  }
  // The set drops duplicates: if two of the five codes shared a text, only 4 would remain and a
  // user could not tell those errors apart.
  EXPECT_EQ(own.size(), 5u);
}

TEST(SerialContract, ClosedPortOperationsFailQuietly) {
  SerialPort port;
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.DeviceGone());
  EXPECT_EQ(port.Config(115200, 8, 'N', 0, false, false), kErrNotOpen);
  EXPECT_EQ(port.LastError(), kErrNotOpen);
  EXPECT_EQ(Send(port, "x"), 0);
  EXPECT_EQ(port.LastError(), kErrNotOpen);
  EXPECT_EQ(port.RecvString(-1), "");  // at once
  EXPECT_EQ(port.LastError(), kErrNotOpen);
  // The preceding RecvString left kErrNotOpen behind. The 0 that follows shows that closing a port
  // that is not open counts as success and replaces that error, and the second close shows that it
  // can be repeated.
  port.CloseSocket();
  EXPECT_EQ(port.LastError(), 0);
  port.CloseSocket();
  EXPECT_EQ(port.LastError(), 0);
  EXPECT_FALSE(port.IsOpen());
}

// The port under test opened and configured as the window does, and the
// target's end of the line.
class SerialContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    peer_ = testing::MakeSerialPeer(whyNot);
    // A skip in SetUp returns from it and keeps the test body from running, so no test goes on to
    // use a null peer_.
    if (!peer_) GTEST_SKIP() << whyNot;
    name_ = peer_->PortName();
    ASSERT_EQ(port_.Connect(name_), 0) << port_.ErrorText(port_.LastError());
    ASSERT_EQ(port_.Config(115200, 8, 'N', 0, false, false), 0);
  }

  // Members are destroyed in reverse order of declaration, so the peer's end of the line goes away
  // before the port does.
  SerialPort port_;
  std::string name_;
  std::unique_ptr<SerialPeer> peer_;
};

// All 256 byte values are sent, which include NUL, CR, LF and the XON/XOFF characters, so any
// translation or flow control left on in the driver would alter the stream. The LF CR pair between
// the blocks is a line end in the wrong order and must not be rewritten either.
TEST_F(SerialContractTest, BytesArriveByteForByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string record = "!1234000103400076\r\n";
  const std::string sent = record + all + "\n\r" + record;
  EXPECT_EQ(Send(port_, sent), static_cast<int>(sent.size()));
  EXPECT_EQ(port_.LastError(), 0);
  EXPECT_EQ(peer_->Read(sent.size()), sent);
  EXPECT_EQ(Send(port_, ""), 0);
  EXPECT_EQ(port_.LastError(), 0);
}

// A driver that takes part of a buffer at a time must get the rest next, not
// the buffer again from its start: the target would get a corrupt stream.
TEST_F(SerialContractTest, LongWriteToASlowReaderArrivesExactly) {
  std::string sent(64 * 1024, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // Byte 0 is 0. At byte 256 the product 256 * 131 is again 0 modulo 256, but 256 / 251 adds 1,
    // so the byte is 1: the second block of 256 differs from the first.
    sent[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);  // no period a restart could hide in
  }
  // The reader has to run beside the send: with nobody emptying the queue, the write would stall
  // once it was full. Its own deadline ends the loop when bytes go missing, so the size check
  // below can report the loss.
  auto reader = std::async(std::launch::async, [&] {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
      got += peer_->ReadSome(256);
      // A slow target: the driver's queue stays full and writes come back short.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return got;
  });
  EXPECT_EQ(Send(port_, sent), static_cast<int>(sent.size()));
  EXPECT_EQ(port_.LastError(), 0);
  ASSERT_EQ(reader.wait_for(kDeadline + std::chrono::seconds(5)), std::future_status::ready);
  const std::string got = reader.get();
  // Equal sizes are a precondition of the std::mismatch call below, which walks sent for as long
  // as got lasts.
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "first difference at byte "
                           << std::mismatch(got.begin(), got.end(), sent.begin()).first -
                                  got.begin();
}

TEST_F(SerialContractTest, SendRefusesABadBufferAndSendsNothing) {
  const std::uint8_t byte = 'x';
  EXPECT_EQ(port_.SendBuffer(nullptr, 5), 0);
  EXPECT_EQ(port_.LastError(), kSystemCodes.invalidArgument);
  EXPECT_EQ(port_.SendBuffer(&byte, -1), 0);
  EXPECT_EQ(port_.LastError(), kSystemCodes.invalidArgument);
  // A null pointer is refused only together with a length: null with 5 is an error, while null
  // with 0 is an empty send that succeeds and clears the error.
  EXPECT_EQ(port_.SendBuffer(nullptr, 0), 0);
  EXPECT_EQ(port_.LastError(), 0);
  EXPECT_EQ(Send(port_, "only\r\n"), 6);
  // The peer's first six bytes must be exactly this text; anything sent by the refused calls would
  // come ahead of it.
  EXPECT_EQ(peer_->Read(6), "only\r\n");
}

// After the refused Connect, data is passed in both directions, which shows that the first open is
// still the one in use and has not been closed or replaced.
TEST_F(SerialContractTest, SecondConnectFailsAndChangesNothing) {
  EXPECT_EQ(port_.Connect(name_), kErrAlreadyOpen);
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_EQ(Send(port_, "still\r\n"), 7);
  EXPECT_EQ(peer_->Read(7), "still\r\n");
  ASSERT_TRUE(peer_->Write("still here\r\n"));
  EXPECT_EQ(port_.RecvString(-1), "still here");
}

// A byte is sent after each accepted speed to show that the port still transmits under the new
// setting. The refused settings must leave the port open, and a later good Config must clear the
// error they set.
TEST_F(SerialContractTest, ConfigTakesTheSpeedsAndRefusesBadSettings) {
  for (int baud : {115200, 57600, 38400, 19200, 9600, 4800, 1200}) {
    EXPECT_EQ(port_.Config(baud, 8, 'N', 0, false, false), 0) << baud;
    EXPECT_EQ(Send(port_, "k"), 1);
    EXPECT_EQ(peer_->Read(1), "k");
  }
  struct Case {
    int baud;
    int bits;
    char parity;
    int stopBits;
  };
  // Each row breaks one setting and keeps the others valid. Parity letters are case-sensitive, so
  // 'n' is refused where 'N' passes, and the stop-bit argument is not a plain count: 0 is accepted
  // and 1 is refused.
  const Case bad[] = {
      {0, 8, 'N', 0},    {-9600, 8, 'N', 0}, {9600, 4, 'N', 0}, {9600, 9, 'N', 0},
      {9600, 8, 'X', 0}, {9600, 8, 'n', 0},  {9600, 8, 'N', 1}, {9600, 8, 'N', 3},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(port_.Config(c.baud, c.bits, c.parity, c.stopBits, false, false),
              kSystemCodes.invalidArgument)
        << c.baud << " " << c.bits << c.parity << c.stopBits;
    EXPECT_EQ(port_.LastError(), kSystemCodes.invalidArgument);
    EXPECT_TRUE(port_.IsOpen());
  }
  EXPECT_EQ(port_.Config(115200, 8, 'N', 0, false, false), 0);
  EXPECT_EQ(port_.LastError(), 0);
  EXPECT_EQ(Send(port_, "ok"), 2);
  EXPECT_EQ(peer_->Read(2), "ok");
}

// Only CR directly followed by LF ends a line, even when the two come in separate writes; a lone
// CR or LF stays in the text. RecvString returns empty lines as well. A line of 3 * kMaxLine
// characters comes back as its first kMaxLine, and the excess is dropped rather than returned as
// further lines.
TEST_F(SerialContractTest, CutsWhatArrivesIntoLines) {
  struct Case {
    std::vector<std::string> writes;
    std::vector<std::string> lines;
  };
  const std::string endless(3 * LineBuffer::kMaxLine, 'x');
  const Case cases[] = {
      {{"!1234000103400076\r\n"}, {"!1234000103400076"}},
      {{"first\r\nsecond\r\n"}, {"first", "second"}},
      {{"spl", "it\r", "\n"}, {"split"}},
      {{"a\rb\nc\r\n"}, {"a\rb\nc"}},
      {{"\r\n", "after\r\n"}, {"", "after"}},
      {{"kept\r\nfor", " later\r\n"}, {"kept", "for later"}},
      {{endless, "\r\n"}, {std::string(LineBuffer::kMaxLine, 'x')}},
  };
  // The cases share one open port, so each must end with CR LF; leftover text would be joined to
  // the first line of the next case.
  for (const auto& c : cases) {
    // Reading starts before the writes, so the overlong line is drained while the peer is still
    // sending it.
    auto reader = std::async(std::launch::async, [&] {
      std::vector<std::string> got;
      while (got.size() < c.lines.size()) got.push_back(port_.RecvString(-1));
      return got;
    });
    for (const auto& w : c.writes) ASSERT_TRUE(peer_->Write(w));
    ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(reader.get(), c.lines);
    EXPECT_EQ(port_.LastError(), 0);
  }
}

TEST_F(SerialContractTest, TimeoutAndWakeGiveEmptyText) {
  EXPECT_EQ(port_.RecvString(0), "");
  // The layer's own result, the same on every system: no caller tests an OS code.
  EXPECT_EQ(port_.LastError(), kErrTimedOut);
  // A wake-up given before the call is not lost.
  port_.WakeReader();
  EXPECT_EQ(port_.RecvString(-1), "");
  EXPECT_EQ(port_.LastError(), kErrWokenUp);
  // The wake-up must be used up by the one call it ended. If it stayed pending, this RecvString
  // would return empty text instead of the line.
  ASSERT_TRUE(peer_->Write("then data\r\n"));
  EXPECT_EQ(port_.RecvString(-1), "then data");
  EXPECT_EQ(port_.LastError(), 0);
}

// The reader got "ready" and has gone back to wait when the window thread acts.
TEST_F(SerialContractTest, CloseOrWakeWhileWaitingEndsTheWait) {
  // The wake case has to run first: the close case leaves the port closed, and nothing in the loop
  // opens it again.
  for (const bool close : {false, true}) {
    std::atomic<bool> ready{false};
    auto reader = std::async(std::launch::async, [&] {
      if (port_.RecvString(-1) != "ready") return -1;
      ready = true;
      const std::string line = port_.RecvString(-1);
      // LastError is asked on the reader's own thread, because the closing thread expects 0 for
      // its own call at the same time. The values -1 and -2 mark an unexpected line, as opposed to
      // a port error.
      return line.empty() ? port_.LastError() : -2;
    });
    ASSERT_TRUE(peer_->Write("ready\r\n"));
    ASSERT_TRUE(WaitFor([&] { return ready.load(); }));
    if (close) {
      port_.CloseSocket();
      EXPECT_EQ(port_.LastError(), 0);
      EXPECT_FALSE(port_.IsOpen());
    } else {
      // The reader may have set ready without having entered its second RecvString yet. The test
      // still holds, since a wake-up given early is kept for the next call.
      port_.WakeReader();
    }
    ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
    const int err = reader.get();
    if (close) {
      // Closed under the wait, or closed just before the reader went in.
      EXPECT_TRUE(err == kErrClosedWhileWaiting || err == kErrNotOpen) << err;
    } else {
      EXPECT_EQ(err, kErrWokenUp);
    }
  }
}

TEST_F(SerialContractTest, ReopenDiscardsWhatCameWhileClosedAndHeldBytes) {
  // The unfinished text must not survive the close. If it did, the next line would read
  // "partialtwo" or "partialwhile closed" instead of "two".
  ASSERT_TRUE(peer_->Write("one\r\npartial"));
  EXPECT_EQ(port_.RecvString(-1), "one");
  port_.CloseSocket();
  ASSERT_TRUE(peer_->Write("while closed\r\n"));
  ASSERT_EQ(port_.Connect(name_), 0);
  ASSERT_EQ(port_.Config(115200, 8, 'N', 0, false, false), 0);
  ASSERT_TRUE(peer_->Write("two\r\n"));
  std::string line = port_.RecvString(-1);
  // What was queued before the open is purged; under Wine the stale line may
  // still be on its way through the pseudo-terminal relay when the port opens.
  if (line == "while closed") line = port_.RecvString(-1);
  EXPECT_EQ(line, "two");
  EXPECT_EQ(port_.LastError(), 0);
}

TEST_F(SerialContractTest, ReaderFailuresNeverMakeTheOpenLookFailed) {
  port_.CloseSocket();
  std::atomic<bool> stop{false};
  std::atomic<int> readerError{0};
  std::thread reader([&] {
    while (!stop) {
      if (port_.RecvString(-1).empty()) {
        readerError = port_.LastError();
        // Blocks while the port is closed, so the reader does not spin between two opens.
        port_.WaitForOpen();
      }
    }
  });
  // Makes sure the reader has already failed on the closed port before the first Connect, so its
  // error is there to be confused with the result of the open.
  ASSERT_TRUE(WaitFor([&] { return readerError.load() == kErrNotOpen; }));
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(port_.Connect(name_), 0) << i;
    ASSERT_EQ(port_.Config(115200, 8, 'N', 0, false, false), 0) << i;
    EXPECT_EQ(port_.LastError(), 0) << i;
    // Writing while the reader waits.
    EXPECT_EQ(Send(port_, "w\r\n"), 3) << i;
    EXPECT_EQ(port_.LastError(), 0) << i;
    EXPECT_EQ(peer_->Read(3), "w\r\n") << i;
    port_.CloseSocket();
    EXPECT_EQ(port_.LastError(), 0) << i;
  }
  // The flag must be set before the wake-up; otherwise the reader could wake, find stop still
  // false and wait again. The loop left the port closed, so join relies on WakeReader ending
  // WaitForOpen too.
  stop = true;
  port_.WakeReader();
  reader.join();
}

TEST_F(SerialContractTest, WaitForOpenBlocksUntilConnect) {
  EXPECT_TRUE(port_.WaitForOpen());
  port_.CloseSocket();
  auto waiter = std::async(std::launch::async, [&] { return port_.WaitForOpen(); });
  // The timeout status shows that the call is still blocked. This needs std::launch::async, as a
  // deferred task would report deferred and not have started at all.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  ASSERT_EQ(port_.Connect(name_), 0);
  ASSERT_EQ(waiter.wait_for(kDeadline), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
}

TEST_F(SerialContractTest, WriteThatIsNotTakenIsAbandonedAfterTimeout) {
  port_.SetWriteTimeout(std::chrono::milliseconds(100));
  // The peer reads nothing meanwhile: the line (or the pseudo-terminal, or
  // under Wine the pseudo-terminals and their relay) fills up and the write
  // stalls.
  const std::string big(4 * 1024 * 1024, 'x');
  EXPECT_LT(Send(port_, big), static_cast<int>(big.size()));
  EXPECT_EQ(port_.LastError(), kErrWriteTimeout);
  // The port goes on working; what was still on its way comes first.
  port_.SetWriteTimeout(kDeadline);
  auto reader = std::async(std::launch::async, [&] {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end &&
           (got.size() < 4 || got.compare(got.size() - 4, 4, "ok\r\n") != 0)) {
      got += peer_->ReadSome(4096);
      // Keeps memory bounded while the old bytes are skipped. The last four are kept so that an
      // ending split between two reads, such as "ok" and then CR LF, is still recognised.
      if (got.size() > (1u << 16)) got.erase(0, got.size() - 4);
    }
    return got.size() >= 4 && got.compare(got.size() - 4, 4, "ok\r\n") == 0;
  });
  EXPECT_EQ(Send(port_, "ok\r\n"), 4);
  EXPECT_EQ(port_.LastError(), 0);
  ASSERT_EQ(reader.wait_for(kDeadline + std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(reader.get());
}

TEST_F(SerialContractTest, ReceiveThreadHandsOverLinesAndSurvivesReopen) {
  std::mutex m;
  std::vector<std::string> handed;
  // The receive thread appends to handed while this thread polls its size, so both take the lock.
  auto count = [&] {
    std::lock_guard lock(m);
    return handed.size();
  };
  TCRecvThread thread(port_, [&](const std::string& line) {
    std::lock_guard lock(m);
    handed.push_back(line);
  });
  ASSERT_TRUE(peer_->Write("!1234000103400076\r\n!1234000203400075\r\n\r\nspl"));
  ASSERT_TRUE(peer_->Write("it\r\n"));
  // Four line ends were written but only three lines are expected: the empty one is not handed
  // over, and "spl" and "it" arrive as one.
  ASSERT_TRUE(WaitFor([&] { return count() >= 3; }));

  port_.CloseSocket();
  ASSERT_EQ(port_.Connect(name_), 0);
  ASSERT_EQ(port_.Config(115200, 8, 'N', 0, false, false), 0);
  ASSERT_TRUE(peer_->Write("after reopen\r\n"));
  ASSERT_TRUE(WaitFor([&] { return count() >= 4; }));
  {
    std::lock_guard lock(m);
    EXPECT_EQ(handed, (std::vector<std::string>{"!1234000103400076", "!1234000203400075", "split",
                                                "after reopen"}));
  }
  // Stopping while it waits in RecvString ends it promptly.
  auto stopped = std::async(std::launch::async, [&] {
    // Terminate must come before Join: the port is still open and silent, so a thread not told to
    // stop would go on waiting and Join would not return.
    thread.Terminate();
    thread.Join();
  });
  EXPECT_EQ(stopped.wait_for(kDeadline), std::future_status::ready);
}

}  // namespace
}  // namespace corvane
