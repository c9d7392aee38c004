// SerialPort's Windows backend. The cases that need a line run on the COM pair
// named by CORVANE_TEST_PORT / CORVANE_TEST_PEER (scripts/corvane-wine-test
// provides one under Wine) and are skipped without it.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "com_peer_win32.h"
#include "serial/line_buffer.h"
#include "serial/recv_thread.h"
#include "serial/serial_port.h"

namespace corvane {
namespace {

using testing::ComPeer;
using testing::kDeadline;
using testing::RunningUnderWine;
using testing::TestComPair;

int Send(SerialPort& port, const std::string& s) {
  return port.SendBuffer(reinterpret_cast<const std::uint8_t*>(s.data()),
                         static_cast<int>(s.size()));
}

// Waits for a condition with a deadline that only a failure reaches.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(SerialPortWin32Names, ComNamesOpenTheDeviceNamespace) {
  struct Case {
    const char* name;
    const char* device;
  };
  const Case cases[] = {
      {"COM 1", "\\\\.\\COM1"},
      {"COM 10", "\\\\.\\COM10"},
      {"com 3", "\\\\.\\COM3"},
      {"Com12", "\\\\.\\COM12"},
      {"COM  16", "\\\\.\\COM16"},
      {"COM 0", "COM 0"},
      {"COM", "COM"},
      {"COM 1x", "COM 1x"},
      {"\\\\.\\COM4", "\\\\.\\COM4"},
      {"LPT1", "LPT1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DevicePathForPortName(c.name), c.device) << '"' << c.name << '"';
  }
}

TEST(SerialPortWin32Errors, OwnTextsAndTheSystemsReasons) {
  SerialPort port;
  EXPECT_EQ(port.ErrorText(kErrNotSerialPort), "Not a serial port");
  std::set<std::string> own;
  for (int code :
       {kErrNotOpen, kErrAlreadyOpen, kErrWriteTimeout, kErrClosedWhileWaiting, kErrWokenUp}) {
    own.insert(port.ErrorText(code));
  }
  EXPECT_EQ(own.size(), 5u);
  const std::string notFound = port.ErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(notFound.empty());
  EXPECT_NE(notFound.back(), '\n');
}

TEST(SerialPortWin32Open, ClosedPortOperationsFailQuietly) {
  SerialPort port;
  EXPECT_FALSE(port.IsOpen());
  EXPECT_NE(port.Config(115200, 8, 'N', 0, false, false), 0);
  EXPECT_EQ(port.LastError(), kErrNotOpen);
  EXPECT_EQ(Send(port, "x"), 0);
  EXPECT_EQ(port.LastError(), kErrNotOpen);
  EXPECT_EQ(port.RecvString(-1), "");
  EXPECT_EQ(port.LastError(), kErrNotOpen);
  port.CloseSocket();
  EXPECT_EQ(port.LastError(), 0);
  port.CloseSocket();
  EXPECT_EQ(port.LastError(), 0);
}

TEST(SerialPortWin32Open, RefusesWhatCannotBeOpenedAndKeepsThePortClosed) {
  const auto file = std::filesystem::temp_directory_path() / "corvane-not-a-port.txt";
  std::ofstream(file) << "text";
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {
      {"COM 250", ERROR_FILE_NOT_FOUND},
      {"NUL", kErrNotSerialPort},
      {file.string(), kErrNotSerialPort},
  };
  SerialPort port;
  for (const auto& c : cases) {
    EXPECT_EQ(port.Connect(c.name), c.error) << c.name;
    EXPECT_EQ(port.LastError(), c.error) << c.name;
    EXPECT_FALSE(port.IsOpen()) << c.name;
    EXPECT_NE(port.Config(9600, 8, 'N', 0, false, false), 0) << c.name;
  }
  std::filesystem::remove(file);
}

// The port under test opened and configured as the window does, and the
// target's end of the line.
class ComPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto pair = TestComPair();
    if (!pair) GTEST_SKIP() << "no COM pair: set CORVANE_TEST_PORT and CORVANE_TEST_PEER";
    name_ = pair->port;
    peer_ = std::make_unique<ComPeer>(DevicePathForPortName(pair->peer));
    ASSERT_TRUE(peer_->Ok()) << "cannot open " << pair->peer;
    ASSERT_EQ(port_.Connect(name_), 0) << port_.ErrorText(port_.LastError());
    ASSERT_EQ(port_.Config(115200, 8, 'N', 0, false, false), 0);
  }

  SerialPort port_;
  std::string name_;
  std::unique_ptr<ComPeer> peer_;
};

TEST_F(ComPairTest, BytesArriveByteForByte) {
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

TEST_F(ComPairTest, SecondConnectFailsAndChangesNothing) {
  EXPECT_EQ(port_.Connect(name_), kErrAlreadyOpen);
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_EQ(Send(port_, "still\r\n"), 7);
  EXPECT_EQ(peer_->Read(7), "still\r\n");
}

TEST_F(ComPairTest, ConfigTakesTheWindowsSettingsAndRefusesBadOnes) {
  for (int baud : {115200, 57600, 38400, 19200, 9600, 4800, 1200}) {
    EXPECT_EQ(port_.Config(baud, 8, 'N', 0, false, false), 0) << baud;
    EXPECT_EQ(Send(port_, "k"), 1);
    EXPECT_EQ(peer_->Read(1), "k");
  }
  EXPECT_EQ(port_.Config(0, 8, 'N', 0, false, false), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(port_.Config(9600, 9, 'N', 0, false, false), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(port_.Config(9600, 8, 'X', 0, false, false), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(port_.Config(9600, 8, 'N', 1, false, false), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_EQ(port_.Config(115200, 8, 'N', 0, false, false), 0);
}

TEST_F(ComPairTest, CutsWhatArrivesIntoLines) {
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
  for (const auto& c : cases) {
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

TEST_F(ComPairTest, TimeoutAndWakeGiveEmptyText) {
  EXPECT_EQ(port_.RecvString(0), "");
  EXPECT_EQ(port_.LastError(), ERROR_TIMEOUT);
  // A wake-up given before the call is not lost.
  port_.WakeReader();
  EXPECT_EQ(port_.RecvString(-1), "");
  EXPECT_EQ(port_.LastError(), kErrWokenUp);
  ASSERT_TRUE(peer_->Write("then data\r\n"));
  EXPECT_EQ(port_.RecvString(-1), "then data");
  EXPECT_EQ(port_.LastError(), 0);
}

// The reader got "ready" and has gone back to wait when the window thread acts.
TEST_F(ComPairTest, CloseOrWakeWhileWaitingEndsTheWait) {
  for (const bool close : {false, true}) {
    std::atomic<bool> ready{false};
    auto reader = std::async(std::launch::async, [&] {
      if (port_.RecvString(-1) != "ready") return -1;
      ready = true;
      const std::string line = port_.RecvString(-1);
      return line.empty() ? port_.LastError() : -2;
    });
    ASSERT_TRUE(peer_->Write("ready\r\n"));
    ASSERT_TRUE(WaitFor([&] { return ready.load(); }));
    if (close) {
      port_.CloseSocket();
      EXPECT_EQ(port_.LastError(), 0);
      EXPECT_FALSE(port_.IsOpen());
    } else {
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

TEST_F(ComPairTest, ReopenDiscardsWhatCameWhileClosedAndHeldBytes) {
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

TEST_F(ComPairTest, ReaderFailuresNeverMakeTheOpenLookFailed) {
  port_.CloseSocket();
  std::atomic<bool> stop{false};
  std::atomic<int> readerError{0};
  std::thread reader([&] {
    while (!stop) {
      if (port_.RecvString(-1).empty()) {
        readerError = port_.LastError();
        port_.WaitForOpen();
      }
    }
  });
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
  stop = true;
  port_.WakeReader();
  reader.join();
}

TEST_F(ComPairTest, WaitForOpenBlocksUntilConnect) {
  EXPECT_TRUE(port_.WaitForOpen());
  port_.CloseSocket();
  auto waiter = std::async(std::launch::async, [&] { return port_.WaitForOpen(); });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  ASSERT_EQ(port_.Connect(name_), 0);
  ASSERT_EQ(waiter.wait_for(kDeadline), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
}

TEST_F(ComPairTest, HeldPortCannotBeOpenedAgainUntilClosed) {
  SerialPort other;
  const int err = other.Connect(name_);
  if (err == 0 && RunningUnderWine()) {
    other.CloseSocket();
    GTEST_SKIP() << "Wine limit: a COM device opened without sharing can be opened again";
  }
  EXPECT_EQ(err, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(other.IsOpen());
  port_.CloseSocket();
  EXPECT_EQ(other.Connect(name_), 0);
}

TEST_F(ComPairTest, DtrAndRtsDropAtCloseAndRiseAtOpen) {
  // The peer sees our DTR as its DSR on a null-modem cable.
  const auto on = peer_->DsrOn();
  if (!on) GTEST_SKIP() << "Wine limit: a pseudo-terminal has no modem lines to watch";
  EXPECT_TRUE(*on);
  port_.CloseSocket();
  EXPECT_TRUE(WaitFor([&] { return peer_->DsrOn() == false; }));
  ASSERT_EQ(port_.Connect(name_), 0);
  EXPECT_TRUE(WaitFor([&] { return peer_->DsrOn() == true; }));
}

TEST_F(ComPairTest, WriteThatIsNotTakenIsAbandonedAfterTimeout) {
  port_.SetWriteTimeout(std::chrono::milliseconds(100));
  // The peer reads nothing meanwhile: the line (or, under Wine, the
  // pseudo-terminals and their relay) fills up and the write stalls.
  const std::string big(4 * 1024 * 1024, 'x');
  EXPECT_LT(Send(port_, big), static_cast<int>(big.size()));
  EXPECT_EQ(port_.LastError(), kErrWriteTimeout);
  // The port goes on working; what was still on its way comes first.
  EXPECT_EQ(Send(port_, "ok\r\n"), 4);
  EXPECT_EQ(port_.LastError(), 0);
  EXPECT_TRUE(peer_->ReadUntil("ok\r\n"));
}

TEST_F(ComPairTest, ReceiveThreadHandsOverLinesAndSurvivesReopen) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> handed;
  auto count = [&] {
    std::lock_guard lock(m);
    return handed.size();
  };
  TCRecvThread thread(port_, [&](const std::string& line) {
    std::lock_guard lock(m);
    handed.push_back(line);
    cv.notify_all();
  });
  ASSERT_TRUE(peer_->Write("!1234000103400076\r\n!1234000203400075\r\n\r\nspl"));
  ASSERT_TRUE(peer_->Write("it\r\n"));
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
  const auto start = std::chrono::steady_clock::now();
  thread.Terminate();
  thread.Join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kDeadline);
}

}  // namespace
}  // namespace corvane
