/*
 * Checks the mapping from COM names to serial device paths, where COM n becomes ttyS(n-1) in the
 * device folder, and the parsing of the number alone. Names that do not fit the pattern must come
 * back unchanged, so real device paths pass through.
 */
#include "serial/port_name.h"

#include <gtest/gtest.h>

#include <string>

#include "serial/serial_port.h"

namespace corvane {
namespace {

struct NameCase {
  const char* name;
  const char* device;
};

TEST(PortName, MapsComNamesToSerialDevices) {
  // Case and the number of spaces before the digits do not matter, but leading or trailing
  // characters, zero and an oversized number rule a name out.
  const NameCase cases[] = {
      {"COM 1", "/dev/ttyS0"},
      {"com 3", "/dev/ttyS2"},
      {"COM  10", "/dev/ttyS9"},
      {"Com16", "/dev/ttyS15"},
      {"cOm 100", "/dev/ttyS99"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/pts/7", "/dev/pts/7"},
      {"COM", "COM"},
      {"COM ", "COM "},
      {"COM 0", "COM 0"},
      {"COM 1 ", "COM 1 "},
      {"COM 1x", "COM 1x"},
      {"COM -1", "COM -1"},
      {" COM 1", " COM 1"},
      {"COMX 1", "COMX 1"},
      {"COM 99999999999999", "COM 99999999999999"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DevicePathForPortName(c.name), c.device) << '"' << c.name << '"';
  }
}

TEST(PortName, UsesGivenDeviceFolder) {
  EXPECT_EQ(DevicePathForPortName("com 3", "/tmp/devs"), "/tmp/devs/ttyS2");
  EXPECT_EQ(DevicePathForPortName("COM  10", "/tmp/devs"), "/tmp/devs/ttyS9");
  EXPECT_EQ(DevicePathForPortName("/dev/ttyACM0", "/tmp/devs"), "/dev/ttyACM0");
}

TEST(PortName, ComPortNumber) {
  EXPECT_EQ(ComPortNumber("COM 1"), 1);
  EXPECT_EQ(ComPortNumber("com    12"), 12);
  // Only spaces may separate COM from its number; a tab does not.
  EXPECT_EQ(ComPortNumber("COM\t1"), std::nullopt);
  EXPECT_EQ(ComPortNumber("COM 0"), std::nullopt);
}

}  // namespace
}  // namespace corvane
