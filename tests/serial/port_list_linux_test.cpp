#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_console.h"
#include "pty_pair.h"
#include "serial/port_list.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// What /sys says of a tty.
enum class Kind {
  None,          // not in /sys/class/tty
  Virtual,       // listed, nothing behind it (consoles, ptmx)
  Device,        // a device link to a platform device (ttyAMA0)
  UartFound,     // ttyS with type 4 (16550A)
  Placeholder,   // ttyS with type 0: serial8250 found no port
  PortOnlyZero,  // ttyS without type, port 0x0
  PortOnlyHex,   // ttyS without type, port 0x2F8 (the kernel writes it in hex)
  FtdiAdapter,   // a usb-serial port on an FTDI adapter with every descriptor
  AcmAdapter,    // a CDC ACM interface of a device without a serial number
};

// A fake /sys and /dev in a folder of the test's own.
class FakeTree {
 public:
  FakeTree() {
    fs::create_directories(Dev() / "serial" / "by-id");
    fs::create_directories(Sys() / "devices" / "platform" / "serial8250");
    // The USB devices, as udev finds them above their interfaces.
    const fs::path bus = Sys() / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1";
    ftdi_ = bus / "1-2";
    Usb(ftdi_, {{"idVendor", "0403"},
                {"idProduct", "6001"},
                {"serial", "A50285BI"},
                {"manufacturer", "FTDI"},
                {"product", "FT232R USB UART"}});
    acm_ = bus / "1-3";
    Usb(acm_, {{"idVendor", "04d8"},
               {"idProduct", "000a"},
               {"manufacturer", "Microchip Technology Inc."},
               {"product", "  PICkit  "}});
  }

  fs::path Sys() const { return tree_.Path() / "sys"; }
  fs::path Dev() const { return tree_.Path() / "dev"; }

  void Add(const std::string& name, Kind sys, const std::string& byId) {
    fs::create_directories((Dev() / name).parent_path());
    Write(Dev() / name, "");
    if (!byId.empty()) fs::create_symlink("../../" + name, Dev() / "serial" / "by-id" / byId);
    if (sys == Kind::None) return;
    const fs::path dir = Sys() / "class" / "tty" / name;
    fs::create_directories(dir);
    switch (sys) {
      case Kind::FtdiAdapter: {
        const fs::path port = ftdi_ / "1-2:1.0" / name;
        fs::create_directories(port);
        fs::create_directory_symlink(port, dir / "device");
        break;
      }
      case Kind::AcmAdapter: {
        const fs::path interface = acm_ / "1-3:1.0";
        fs::create_directories(interface);
        fs::create_directory_symlink(interface, dir / "device");
        break;
      }
      case Kind::Virtual:
        break;
      default:
        fs::create_directory_symlink(Sys() / "devices" / "platform" / "serial8250", dir / "device");
    }
    if (sys == Kind::UartFound) Write(dir / "type", "4");
    if (sys == Kind::Placeholder) Write(dir / "type", "0");
    if (sys == Kind::UartFound || sys == Kind::Placeholder) Write(dir / "port", "0x3F8");
    if (sys == Kind::PortOnlyZero) Write(dir / "port", "0x0");
    if (sys == Kind::PortOnlyHex) Write(dir / "port", "0x2F8");
  }

  std::vector<SerialPortInfo> List() const {
    return ListSerialPorts(Sys().string(), Dev().string());
  }
  std::string At(const std::string& relative) const { return (tree_.Path() / relative).string(); }

 private:
  static void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text << "\n";
  }
  static void Usb(const fs::path& device,
                  const std::vector<std::pair<std::string, std::string>>& attributes) {
    fs::create_directories(device);
    for (const auto& [name, value] : attributes) Write(device / name, value);
  }

  TempFolder tree_;
  fs::path ftdi_;
  fs::path acm_;
};

struct Listed {
  std::string name;  // relative to the tree
  std::string described;
};

TEST(PortList, FromSysAndDevTrees) {
  struct Entry {
    std::string name;  // in /dev
    Kind sys;
    std::string byId;  // link in /dev/serial/by-id, if any
  };
  const Entry entries[] = {
      {"tty0", Kind::Virtual, ""},
      {"ptmx", Kind::Virtual, ""},
      {"console", Kind::Virtual, ""},
      {"pts/3", Kind::None, ""},  // a pty: never
      {"ttyS0", Kind::UartFound, ""},
      {"ttyS15", Kind::UartFound, ""},
      {"ttyS3", Kind::Placeholder, ""},
      {"ttyS16", Kind::UartFound, ""},
      {"ttyS17", Kind::Placeholder, ""},
      {"ttyS18", Kind::PortOnlyZero, ""},
      {"ttyS19", Kind::PortOnlyHex, ""},
      {"ttyUSB0", Kind::FtdiAdapter, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
      {"ttyUSB1", Kind::FtdiAdapter, ""},
      {"ttyUSB10", Kind::FtdiAdapter, ""},
      {"ttyUSB2", Kind::None, ""},  // in /dev only: nothing known of it
      {"ttyACM0", Kind::AcmAdapter, "usb-Microchip_PICkit-if00"},
      {"ttyACM1", Kind::AcmAdapter, ""},
      {"ttyAMA0", Kind::Device, ""},
  };
  FakeTree tree;
  for (const auto& e : entries) tree.Add(e.name, e.sys, e.byId);
  // A link left behind by an adapter that has gone.
  fs::create_symlink("../../ttyUSB9", tree.Dev() / "serial" / "by-id" / "usb-gone-if00-port0");

  const std::string ftdi = "USB 0403:6001 FTDI FT232R USB UART, serial A50285BI";
  const std::string pickit = "USB 04d8:000a Microchip Technology Inc. PICkit";
  const Listed expected[] = {
      {"dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
       tree.At("dev/ttyUSB0") + ", " + ftdi},
      {"dev/serial/by-id/usb-Microchip_PICkit-if00", tree.At("dev/ttyACM0") + ", " + pickit},
      {"dev/ttyACM1", pickit},
      {"dev/ttyAMA0", "built-in UART"},
      {"dev/ttyS0", "COM 1, built-in UART"},
      {"dev/ttyS15", "COM 16, built-in UART"},
      {"dev/ttyS16", "COM 17, built-in UART"},
      {"dev/ttyS19", "COM 20, built-in UART"},
      {"dev/ttyUSB1", ftdi},
      {"dev/ttyUSB2", ""},
      {"dev/ttyUSB10", ftdi},
  };
  const auto listed = tree.List();
  std::vector<std::string> names;
  for (const auto& port : listed) names.push_back(port.name);
  std::vector<std::string> expectedNames;
  for (const auto& e : expected) expectedNames.push_back(tree.At(e.name));
  ASSERT_EQ(names, expectedNames);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(PortDescription(listed[i]), expected[i].described) << listed[i].name;
  }
  EXPECT_EQ(tree.List(), listed) << "a stable order";

  // The fields themselves, as udev reads them.
  const SerialPortInfo& adapter = listed[0];
  EXPECT_EQ(adapter.device, tree.At("dev/ttyUSB0"));
  EXPECT_EQ(adapter.usbVendorId, "0403");
  EXPECT_EQ(adapter.usbProductId, "6001");
  EXPECT_EQ(adapter.serialNumber, "A50285BI");
  EXPECT_EQ(adapter.manufacturer, "FTDI");
  EXPECT_EQ(adapter.product, "FT232R USB UART");
  EXPECT_FALSE(adapter.builtIn);
  EXPECT_FALSE(adapter.com);
  EXPECT_EQ(listed[4].com, 1);
  EXPECT_TRUE(listed[4].builtIn);
}

// The kernel's console is no target, by whatever name it is listed.
TEST(PortList, LeavesTheSystemConsoleOut) {
  for (const std::string console : {"ttyS0", "ttyUSB0"}) {
    FakeTree tree;
    tree.Add("ttyS0", Kind::UartFound, "");
    tree.Add("ttyS1", Kind::UartFound, "");
    tree.Add("ttyUSB0", Kind::FtdiAdapter, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    testing::MakeConsole(tree.Sys(), console, "4:64");
    std::vector<std::string> expected = {tree.At("dev/ttyS0"), tree.At("dev/ttyS1")};
    if (console == "ttyS0") {
      expected = {tree.At("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
                  tree.At("dev/ttyS1")};
    }
    EXPECT_EQ(SerialPortNames(tree.List()), expected) << console;
  }
}

TEST(PortList, NothingThereGivesAnEmptyList) {
  FakeTree empty;
  EXPECT_TRUE(empty.List().empty());
  TempFolder tree;
  EXPECT_TRUE(ListSerialPorts((tree.Path() / "no-sys").string(), (tree.Path() / "no-dev").string())
                  .empty());
}

TEST(PortList, ThisMachineListsNoPseudoTerminal) {
  testing::PtyPair pty;
  for (const auto& port : ListSerialPorts()) {
    EXPECT_EQ(port.name.find("/dev/pts/"), std::string::npos) << port.name;
    EXPECT_NE(port.name, pty.SlavePath());
  }
}

}  // namespace
}  // namespace corvane
