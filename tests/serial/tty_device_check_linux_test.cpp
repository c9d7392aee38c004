#include "serial/tty_device_check_linux.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "fake_console.h"
#include "pty_pair.h"
#include "serial/serial_port.h"

namespace corvane {
namespace {

using testing::PtyPair;
using testing::TempFolder;

TEST(TtyDeviceJudge, ByKindAndDeviceNumber) {
  // Shares major 136 with the accepted slave 136:3, so refusing 136:7 shows that the whole number
  // is compared, not the major alone.
  const DeviceNumber ctty{136, 7};
  struct Case {
    const char* what;
    mode_t mode;
    DeviceNumber number;
    bool listed;
    int expected;
  };
  // Neighbouring rows pin the borders: major 4 is refused up to minor 63 and accepted from 64, and
  // unlisted pty slaves pass up to major 143 while 144 does not. A listing alone does not save a
  // number such as 5:0.
  std::vector<Case> cases = {
      {"ttyS0", S_IFCHR, {4, 64}, true, 0},
      {"ttyS31", S_IFCHR, {4, 95}, true, 0},
      {"ttyUSB0", S_IFCHR, {188, 0}, true, 0},
      {"ttyACM0", S_IFCHR, {166, 0}, true, 0},
      {"pty slave /dev/pts/3", S_IFCHR, {136, 3}, false, 0},
      {"pty slave, high minor", S_IFCHR, {143, 1048575}, false, 0},
      {"tty0", S_IFCHR, {4, 0}, true, kErrNotSerialPort},
      {"tty1", S_IFCHR, {4, 1}, true, kErrNotSerialPort},
      {"tty63", S_IFCHR, {4, 63}, true, kErrNotSerialPort},
      {"/dev/tty", S_IFCHR, {5, 0}, true, kErrNotSerialPort},
      {"/dev/console", S_IFCHR, {5, 1}, true, kErrNotSerialPort},
      {"/dev/ptmx and /dev/pts/ptmx", S_IFCHR, {5, 2}, true, kErrNotSerialPort},
      {"/dev/ttyprintk", S_IFCHR, {5, 3}, true, kErrNotSerialPort},
      {"rfcomm0 (a Bluetooth serial link)", S_IFCHR, {216, 0}, true, 0},
      {"BSD pty master", S_IFCHR, {2, 0}, true, kErrNotSerialPort},
      {"controlling terminal", S_IFCHR, ctty, false, kErrNotSerialPort},
      {"/dev/null", S_IFCHR, {1, 3}, false, kErrNotSerialPort},
      {"watchdog", S_IFCHR, {10, 130}, false, kErrNotSerialPort},
      {"block device", S_IFBLK, {8, 0}, true, kErrNotSerialPort},
      {"regular file", S_IFREG, {}, false, kErrNotSerialPort},
      {"FIFO", S_IFIFO, {}, false, kErrNotSerialPort},
      {"socket", S_IFSOCK, {}, false, kErrNotSerialPort},
      {"folder", S_IFDIR, {}, false, EISDIR},
      {"past the pty slaves", S_IFCHR, {144, 0}, false, kErrNotSerialPort},
  };
  // Unix98 pty masters have eight majors; opening any of them makes a new
  // terminal. Refused even where /sys lists them as ttys.
  for (unsigned major = 128; major <= 135; ++major) {
    // 1048575 is 2^20 - 1, the largest minor that fits in 20 bits, so both ends of the range are
    // tried for each major.
    for (unsigned minor : {0u, 7u, 1048575u}) {
      cases.push_back({"Unix98 pty master", S_IFCHR, {major, minor}, true, kErrNotSerialPort});
    }
  }
  for (const auto& c : cases) {
    TtyDeviceFacts facts;
    // Permission bits are mixed in as a real st_mode has them, so the judge must mask out the file
    // type before comparing it.
    facts.mode = c.mode | 0660;
    facts.number = c.number;
    facts.listedAsTty = c.listed;
    facts.controllingTerminal = ctty;
    EXPECT_EQ(JudgeTtyDevice(facts), c.expected)
        << c.what << " " << c.number.major << ":" << c.number.minor;
  }
}

// The tty the kernel's console is on has a reason of its own; what the
// numbers alone refuse keeps "Not a serial port".
TEST(TtyDeviceJudge, TheSystemConsoleIsRefusedWithItsReason) {
  struct Case {
    const char* what;
    DeviceNumber number;
    int expected;
  };
  const Case cases[] = {
      {"ttyS0", {4, 64}, kErrSystemConsole},
      {"ttyUSB0", {188, 0}, kErrSystemConsole},
      {"pty slave", {136, 3}, kErrSystemConsole},
      {"tty1", {4, 1}, kErrNotSerialPort},
  };
  for (const auto& c : cases) {
    TtyDeviceFacts facts;
    facts.mode = S_IFCHR | 0660;
    facts.number = c.number;
    facts.listedAsTty = true;
    facts.systemConsole = true;
    EXPECT_EQ(JudgeTtyDevice(facts), c.expected) << c.what;
  }
}

TEST(TtyDeviceJudge, ControllingTerminalFromProcStat) {
  struct Case {
    const char* text;
    std::optional<DeviceNumber> expected;
  };
  // The terminal is the fifth value after the command name, whose end is the last ')'. 34817 is
  // 0x8801: major 0x88 = 136, minor 1. In 4195328 (0x400400) the minor's upper bits sit from bit
  // 20 up, giving 4 << 8 = 1024 with major 4. A value of 0 means no terminal.
  const Case cases[] = {
      {"1234 (bash) S 1 1234 1234 34817 1234 4194560", DeviceNumber{136, 1}},
      {"1234 (a b) c) S 1 1234 1234 1025 1234", DeviceNumber{4, 1}},
      {"1234 (daemon) S 1 1234 1234 0 -1", std::nullopt},
      {"1234 (x) S 1 2 3 4195328", DeviceNumber{4, 1024}},  // minor above 255
      {"garbage", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ControllingTerminalFromStat(c.text), c.expected) << c.text;
  }
}

// A /sys tree whose dev/char lists the given numbers as ttys, and one other
// device of another class.
struct FakeSys {
  TempFolder root;
  // Each entry of ttys is a "major:minor" string, used as the folder name below dev/char.
  explicit FakeSys(const std::vector<std::string>& ttys) {
    namespace fs = std::filesystem;
    fs::create_directories(root.Path() / "class" / "tty");
    fs::create_directories(root.Path() / "class" / "mem");
    for (const auto& number : ttys) {
      const fs::path dir = root.Path() / "dev" / "char" / number;
      fs::create_directories(dir);
      // The class is told by where the subsystem link leads, as in the real sysfs.
      fs::create_directory_symlink(root.Path() / "class" / "tty", dir / "subsystem");
    }
    // 1:5 is /dev/zero on Linux: it has an entry but in class mem, so a check that only looked for
    // the folder would wrongly accept it.
    const fs::path mem = root.Path() / "dev" / "char" / "1:5";
    fs::create_directories(mem);
    fs::create_directory_symlink(root.Path() / "class" / "mem", mem / "subsystem");
  }
  std::string Path() const { return root.Path().string(); }
};

// Uses st_rdev, the number of the device the node stands for; st_dev would give the file system
// holding it. Empty if stat fails.
std::string NumberOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
}

TEST(TtyDeviceCheck, AsksSysWhetherTheNumberIsATty) {
  const FakeSys listsNull({NumberOf("/dev/null")});
  const FakeSys listsNothing({});
  PtyPair pty;
  TempFolder folder;
  const auto file = folder.Path() / "file";
  std::ofstream(file) << "x";
  const std::string noStat = (folder.Path() / "none").string();
  // The machine's own /sys says /dev/null is no tty, where it is mounted.
  const bool sysMounted = std::filesystem::is_directory("/sys/dev/char");
  struct Case {
    std::string path;
    std::string sys;
    int expected;
  };
  // /dev/null appears with three roots and only the root changes, so the differing results come
  // from the listing. The pty slave passes unlisted, and /dev/ptmx is refused by its number.
  const Case cases[] = {
      {"/dev/null", listsNull.Path(), 0},  // what /sys says decides
      {"/dev/null", listsNothing.Path(), kErrNotSerialPort},
      {"/dev/null", "/sys", sysMounted ? kErrNotSerialPort : 0},
      {"/dev/zero", listsNull.Path(), kErrNotSerialPort},
      {pty.SlavePath(), listsNothing.Path(), 0},
      {"/dev/ptmx", listsNull.Path(), kErrNotSerialPort},
      {file.string(), listsNull.Path(), kErrNotSerialPort},
      {noStat, listsNull.Path(), ENOENT},
      {folder.Path().string(), listsNull.Path(), EISDIR},
  };
  // This stat file does not exist, so no controlling terminal is known and the one the tests
  // happen to run from cannot affect the results.
  const std::string noCtty = (folder.Path() / "no-stat").string();
  for (const auto& c : cases) {
    EXPECT_EQ(CheckTtyDevicePath(c.path, c.sys, noCtty), c.expected) << c.path << " " << c.sys;
  }
}

// Without sysfs mounted there is nobody to ask: a tty is not refused for want
// of a listing, and what the device numbers alone refuse stays refused.
TEST(TtyDeviceCheck, WithoutSysDevCharNothingIsRefusedForWantOfAListing) {
  TempFolder sys;  // a /sys with classes but no dev/char
  std::filesystem::create_directories(sys.Path() / "class" / "tty");
  TempFolder folder;
  const std::string noCtty = (folder.Path() / "no-stat").string();
  PtyPair pty;
  struct Case {
    std::string path;
    int expected;
  };
  std::vector<Case> cases = {
      {pty.SlavePath(), 0},
      // A character device of no refused number stands in for a ttyS or a
      // ttyUSB where the machine has none: only the checks after opening
      // can tell that /dev/null is no terminal.
      {"/dev/null", 0},
      {"/dev/ptmx", kErrNotSerialPort},
      {"/dev/tty", kErrNotSerialPort},
  };
  // Added only where the node exists as a character device, since a missing one would give ENOENT
  // instead of 0.
  for (const char* tty : {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"}) {
    struct stat st {};
    if (stat(tty, &st) == 0 && S_ISCHR(st.st_mode)) cases.push_back({tty, 0});
  }
  // Two ways to lack a listing: a root without dev/char, and a root that is not there at all.
  for (const std::string& root : {sys.Path().string(), (sys.Path() / "absent").string()}) {
    for (const auto& c : cases) {
      EXPECT_EQ(CheckTtyDevicePath(c.path, root, noCtty), c.expected) << c.path << " " << root;
    }
  }
}

// /sys names the console's ttys; any name of that device is refused, the
// other ttys are not.
TEST(TtyDeviceCheck, RefusesTheActiveConsoleByItsDeviceNumber) {
  PtyPair console;
  PtyPair other;
  TempFolder folder;
  const auto link = folder.Path() / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  std::filesystem::create_symlink(console.SlavePath(), link);
  const std::string noCtty = (folder.Path() / "no-stat").string();
  struct Case {
    std::string active;  // what console/active names; empty: no console file
    std::string path;
    int expected;
  };
  const Case cases[] = {
      {"ttyS0", console.SlavePath(), kErrSystemConsole},
      {"ttyS0", link.string(), kErrSystemConsole},
      {"ttyS0", other.SlavePath(), 0},
      {"../../x", console.SlavePath(), 0},  // a name is a tty's name, never a path
      {"", console.SlavePath(), 0},
  };
  for (const auto& c : cases) {
    TempFolder sys;
    std::filesystem::create_directories(sys.Path() / "class" / "tty");
    if (!c.active.empty())
      testing::MakeConsole(sys.Path(), c.active, NumberOf(console.SlavePath()));
    EXPECT_EQ(CheckTtyDevicePath(c.path, sys.Path().string(), noCtty), c.expected)
        << c.active << " " << c.path;
  }
}

TEST(TtyDeviceCheck, RefusesTheControllingTerminalNamedInProcStat) {
  PtyPair pty;
  TempFolder folder;
  const std::string number = NumberOf(pty.SlavePath());
  const auto colon = number.find(':');
  const unsigned maj = std::stoul(number.substr(0, colon));
  const unsigned min = std::stoul(number.substr(colon + 1));
  // Packs the number as the kernel prints it, the reverse of the parsing tested above: 136:3 gives
  // 34816 + 3 = 34819, and for minor 300 the low byte 44 stays at the bottom while 256 moves up to
  // 1048576.
  const unsigned long nr = ((min & 0xffu) | (maj << 8) | ((min & ~0xffu) << 12));
  const auto stat = folder.Path() / "stat";
  // The temporary stream closes at the end of this statement, so the line is on disk before the
  // check reads it.
  std::ofstream(stat) << "42 (corvane) S 1 42 42 " << nr << " 42 0\n";
  EXPECT_EQ(CheckTtyDevicePath(pty.SlavePath(), "/sys", stat.string()), kErrNotSerialPort);
  // The same slave passes once the stat file is absent, which ties the refusal above to the number
  // in that file.
  EXPECT_EQ(CheckTtyDevicePath(pty.SlavePath(), "/sys", (folder.Path() / "none").string()), 0);
}

}  // namespace
}  // namespace corvane
