// SerialPort's Windows backend. The cases that need a line run on the COM pair
// named by CORVANE_TEST_PORT / CORVANE_TEST_PEER (scripts/corvane-wine-test
// provides one under Wine) and are skipped without it.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "com_peer_win32.h"
#include "serial/port_list.h"
#include "serial/port_name.h"
#include "serial/serial_port.h"

namespace corvane {
namespace {

using testing::ComPeer;
using testing::RunningUnderWine;
using testing::TestComPair;

using testing::WaitFor;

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

// The layer's own texts are checked with the other backend's in the contract.
TEST(SerialPortWin32Errors, GivesTheSystemsReasons) {
  SerialPort port;
  const std::string notFound = port.ErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(notFound.empty());
  EXPECT_NE(notFound.back(), '\n');
}

// Whatever the machine has: no port the selector's "COM 1".."COM 16" already
// name, each COM port once, in the order of their numbers.
TEST(PortListWin32, ComPortsBeyondTheSelectorsOwn) {
  int last = 16;
  for (const auto& port : ListSerialPorts()) {
    const auto n = ComPortNumber(port);
    if (!n) continue;  // a driver's own name, such as com0com's "CNCA0"
    EXPECT_GT(*n, last) << port;
    last = *n;
  }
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

}  // namespace
}  // namespace corvane
