#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pty_pair.h"
#include "serial/port_list.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// What /sys says of a tty.
enum class Sys {
  None,          // not in /sys/class/tty
  Virtual,       // listed, nothing behind it (consoles, ptmx)
  Device,        // a device link (USB, ACM, platform UARTs)
  UartFound,     // ttyS with type 4 (16550A)
  Placeholder,   // ttyS with type 0: serial8250 found no port
  PortOnlyZero,  // ttyS without type, port 0x0
  PortOnlyHex    // ttyS without type, port 0x2F8 (the kernel writes it in hex)
};

TEST(PortList, FromSysAndDevTrees) {
  struct Entry {
    std::string name;  // in /dev
    Sys sys;
    std::string byId;    // link in /dev/serial/by-id, if any
    std::string listed;  // as expected in the list, relative to the tree; empty: left out
  };
  const Entry entries[] = {
      {"tty0", Sys::Virtual, "", ""},
      {"ptmx", Sys::Virtual, "", ""},
      {"console", Sys::Virtual, "", ""},
      {"pts/3", Sys::None, "", ""},        // a pty: never
      {"ttyS0", Sys::UartFound, "", ""},   // "COM 1"
      {"ttyS15", Sys::UartFound, "", ""},  // "COM 16"
      {"ttyS3", Sys::Placeholder, "", ""},
      {"ttyS16", Sys::UartFound, "", "dev/ttyS16"},
      {"ttyS17", Sys::Placeholder, "", ""},
      {"ttyS18", Sys::PortOnlyZero, "", ""},
      {"ttyS19", Sys::PortOnlyHex, "", "dev/ttyS19"},
      {"ttyUSB0", Sys::Device, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
       "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
      {"ttyUSB1", Sys::Device, "", "dev/ttyUSB1"},
      {"ttyUSB10", Sys::Device, "", "dev/ttyUSB10"},
      {"ttyUSB2", Sys::None, "", "dev/ttyUSB2"},  // in /dev only
      {"ttyACM0", Sys::Device, "usb-Microchip_PICkit-if00",
       "dev/serial/by-id/usb-Microchip_PICkit-if00"},
      {"ttyACM1", Sys::Device, "", "dev/ttyACM1"},
      {"ttyAMA0", Sys::Device, "", "dev/ttyAMA0"},
  };
  TempFolder tree;
  const fs::path sys = tree.Path() / "sys";
  const fs::path dev = tree.Path() / "dev";
  fs::create_directories(dev / "serial" / "by-id");
  fs::create_directories(sys / "devices" / "platform");
  const auto write = [](const fs::path& file, const std::string& text) {
    std::ofstream(file) << text << "\n";
  };
  std::vector<std::string> expected;
  for (const auto& e : entries) {
    fs::create_directories((dev / e.name).parent_path());
    write(dev / e.name, "");
    if (!e.byId.empty()) fs::create_symlink("../../" + e.name, dev / "serial" / "by-id" / e.byId);
    if (e.sys != Sys::None) {
      const fs::path dir = sys / "class" / "tty" / e.name;
      fs::create_directories(dir);
      if (e.sys != Sys::Virtual)
        fs::create_directory_symlink(sys / "devices" / "platform", dir / "device");
      if (e.sys == Sys::UartFound) write(dir / "type", "4");
      if (e.sys == Sys::Placeholder) write(dir / "type", "0");
      if (e.sys == Sys::UartFound || e.sys == Sys::Placeholder) write(dir / "port", "0x3F8");
      if (e.sys == Sys::PortOnlyZero) write(dir / "port", "0x0");
      if (e.sys == Sys::PortOnlyHex) write(dir / "port", "0x2F8");
    }
    if (!e.listed.empty()) expected.push_back((tree.Path() / e.listed).string());
  }
  // A link left behind by an adapter that has gone.
  fs::create_symlink("../../ttyUSB9", dev / "serial" / "by-id" / "usb-gone-if00-port0");

  const auto at = [&](const char* name) { return (tree.Path() / name).string(); };
  const std::vector<std::string> sorted = {
      at("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
      at("dev/serial/by-id/usb-Microchip_PICkit-if00"),
      at("dev/ttyACM1"),
      at("dev/ttyAMA0"),
      at("dev/ttyS16"),
      at("dev/ttyS19"),
      at("dev/ttyUSB1"),
      at("dev/ttyUSB2"),
      at("dev/ttyUSB10"),
  };
  ASSERT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), expected.begin(), expected.end()));
  const auto listed = ListSerialPorts(sys.string(), dev.string());
  EXPECT_EQ(listed, sorted);
  EXPECT_EQ(ListSerialPorts(sys.string(), dev.string()), listed) << "a stable order";
}

TEST(PortList, MissingTreesGiveAnEmptyList) {
  TempFolder tree;
  EXPECT_TRUE(ListSerialPorts((tree.Path() / "no-sys").string(), (tree.Path() / "no-dev").string())
                  .empty());
}

TEST(PortList, ThisMachineListsNoPseudoTerminal) {
  testing::PtyPair pty;
  for (const auto& port : ListSerialPorts()) {
    EXPECT_EQ(port.find("/dev/pts/"), std::string::npos) << port;
    EXPECT_NE(port, pty.SlavePath());
  }
}

}  // namespace
}  // namespace corvane
