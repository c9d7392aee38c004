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

// Whatever the machine has: each COM port once, in the order of their
// numbers, with the "COM n" that opens it.
TEST(PortListWin32, EveryComPortOnceInOrder) {
  int last = 0;
  for (const auto& port : ListSerialPorts()) {
    const auto n = ComPortNumber(port.name);
    if (!n) continue;  // a driver's own name, such as com0com's "CNCA0"
    EXPECT_GT(*n, last) << port.name;
    EXPECT_EQ(port.com, n) << port.name;
    EXPECT_EQ(port.device, port.name);
    last = *n;
  }
}

// What SetupAPI's ids say of a port. Wine's SetupAPI knows no serial port, so
// the ids are given here as Windows writes them.
TEST(PortListWin32, ReadsWhatTheDeviceIdsSay) {
  struct Case {
    const char* hardwareId;
    const char* instanceId;
    const char* described;
  };
  const Case cases[] = {
      {"USB\\VID_0403&PID_6001&REV_0600", "USB\\VID_0403&PID_6001\\A50285BI",
       "USB 0403:6001, serial A50285BI"},
      {"FTDIBUS\\COMPORT&VID_0403&PID_6015", "FTDIBUS\\VID_0403+PID_6015+DN05JQ1AA\\0000",
       "USB 0403:6015, serial DN05JQ1AA"},
      // A composite device's interface: Windows made its last part up.
      {"USB\\VID_2341&PID_0043&REV_0001&MI_00", "USB\\VID_2341&PID_0043&MI_00\\6&2E3F&0&0000",
       "USB 2341:0043"},
      {"usb\\vid_04D8&pid_000A", "USB\\VID_04D8&PID_000A\\5&1A2B&0&2", "USB 04d8:000a"},
      {"ACPI\\PNP0501", "ACPI\\PNP0501\\1", "built-in UART"},
      {"*PNP0501", "ACPI\\PNP0501\\2", "built-in UART"},
      {"ROOT\\COM0COM", "ROOT\\PORTS\\0000", ""},
      {"USB\\VID_12&PID_3456", "", ""},  // not four hex digits
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SerialPortInfo port;
    ReadDeviceIds(c.hardwareId, c.instanceId, port);
    EXPECT_EQ(PortKindText(port), c.described) << c.hardwareId << " " << c.instanceId;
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
