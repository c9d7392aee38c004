#include "serial/serial_port.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pty_pair.h"
#include "tests/support/emulator.h"

namespace corvane {
namespace {

using testing::OpenDescriptors;
using testing::PtyPair;
using testing::RunningUnderQemuUser;
using testing::TempFolder;

// The port opened on a fresh pty and configured as the window does.
struct OpenPort {
  PtyPair pty;
  SerialPort port;
  OpenPort() {
    EXPECT_EQ(port.Connect(pty.SlavePath()), 0);
    EXPECT_EQ(port.Config(115200, 8, 'N', 0, false, false), 0);
  }
};

// Where qemu-user stops a check: the rates it cannot set or read back. It does
// not emulate termios2 (TCGETS2, TCSETS2: rates without a B constant fail with
// ENOSYS), and it translates the B constants up to B460800 only (above, a pty
// reads back B0).
struct EmulatedRates {
  std::string unchecked;
  bool Missing(int baud, bool limited) {
    if (!limited || !RunningUnderQemuUser()) return false;
    unchecked += (unchecked.empty() ? "" : ", ") + std::to_string(baud);
    return true;
  }
  void SkipIfAny() const {
    if (!unchecked.empty()) {
      GTEST_SKIP() << "qemu-user limit: no termios2 and no B constant above B460800, so "
                   << unchecked << " baud were not checked (the rest was)";
    }
  }
};

// The layer's own texts are checked with the other backend's in the contract.
TEST(SerialPortErrorText, GivesTheSystemsReasons) {
  SerialPort port;
  EXPECT_EQ(port.ErrorText(EACCES), "Permission denied");
  EXPECT_EQ(port.ErrorText(EBUSY), "Device or resource busy");
  EXPECT_EQ(port.ErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(port.ErrorText(EINVAL), "Invalid argument");
}

// What helps beside the reason: the device a "COM n" name stands for, and for
// a device of the dialout group that refused access, the way into it.
TEST(SerialPortOpenAdvice, NamesTheDeviceAndTheGroup) {
  const group* dialoutGroup = getgrnam("dialout");
  if (dialoutGroup == nullptr) GTEST_SKIP() << "this machine has no dialout group";
  // getgrnam's answers share one buffer: the number is kept, not the pointer.
  const gid_t dialout = dialoutGroup->gr_gid;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  if (getgroups(static_cast<int>(groups.size()), groups.data()) < 0 || getegid() == dialout ||
      std::find(groups.begin(), groups.end(), dialout) != groups.end()) {
    GTEST_SKIP() << "the tests run in the dialout group: joining it is no advice";
  }
  TempFolder devices;
  const std::string inGroup = (devices.Path() / "ttyS2").string();
  const std::string otherGroup = (devices.Path() / "ttyS3").string();
  std::ofstream(inGroup) << "";
  std::ofstream(otherGroup) << "";
  // The other file goes to a group the tests are not in either: only
  // dialout's name makes the advice.
  const auto member = [&](gid_t gid) {
    return getegid() == gid || std::find(groups.begin(), groups.end(), gid) != groups.end();
  };
  std::optional<gid_t> otherGid;
  for (const char* name : {"nogroup", "users", "uucp", "tty"}) {
    const group* g = getgrnam(name);
    if (g != nullptr && !member(g->gr_gid)) {
      otherGid = g->gr_gid;
      break;
    }
  }
  if (!otherGid) GTEST_SKIP() << "no group here that the tests are not in";
  if (chown(inGroup.c_str(), static_cast<uid_t>(-1), dialout) != 0 ||
      chown(otherGroup.c_str(), static_cast<uid_t>(-1), *otherGid) != 0) {
    GTEST_SKIP() << "cannot give a file to another group: " << std::strerror(errno);
  }
  const std::string join =
      "add yourself to the dialout group (sudo adduser $USER dialout), then log in again";
  struct Case {
    std::string name;
    int code;
    std::vector<std::string> advice;
  };
  const Case cases[] = {
      {"COM 3", EACCES, {"COM 3 is " + inGroup, join}},
      {"COM 3", ENOENT, {"COM 3 is " + inGroup}},
      {"com4", EACCES, {"com4 is " + otherGroup}},
      {inGroup, EACCES, {join}},
      {inGroup, EBUSY, {}},
      {otherGroup, EACCES, {}},
      {(devices.Path() / "none").string(), EACCES, {}},
  };
  SerialPort port(devices.Path().string());
  for (const Case& c : cases) {
    EXPECT_EQ(port.OpenAdvice(c.name, c.code), c.advice) << c.name << " " << c.code;
  }
}

TEST(SerialPortOpen, RefusesWhatCannotBeOpenedAndKeepsThePortClosed) {
  TempFolder folder;
  const auto file = folder.Path() / "plain-file";
  std::ofstream(file) << "not a device";
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {
      {(folder.Path() / "missing").string(), ENOENT},
      {file.string(), kErrNotSerialPort},
      {"/dev/null", kErrNotSerialPort},  // a character device, but no terminal
      {folder.Path().string(), EISDIR},
  };
  SerialPort port;
  const int descriptors = OpenDescriptors();
  for (const auto& c : cases) {
    EXPECT_EQ(port.Connect(c.name), c.error) << c.name;
    EXPECT_EQ(port.LastError(), c.error) << c.name;
    EXPECT_FALSE(port.IsOpen());
    // The window's success test looks at LastError after Config: still failed.
    EXPECT_NE(port.Config(115200, 8, 'N', 0, false, false), 0);
    EXPECT_NE(port.LastError(), 0);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST(SerialPortOpen, ComNameUsesDeviceFolder) {
  PtyPair pty;
  TempFolder folder;
  std::filesystem::create_symlink(pty.SlavePath(), folder.Path() / "ttyS2");
  SerialPort port(folder.Path().string());
  EXPECT_EQ(port.Connect("COM  4"), ENOENT);
  ASSERT_EQ(port.Connect("com 3"), 0);
  ASSERT_TRUE(pty.Write("via com 3\r\n"));
  EXPECT_EQ(port.RecvString(-1), "via com 3");
}

TEST(SerialPortOpen, HeldPortCannotBeOpenedAgainUntilClosed) {
  // Also as root, where TIOCEXCL alone would let the second open through.
  OpenPort p;
  SerialPort second;
  EXPECT_EQ(second.Connect(p.pty.SlavePath()), EBUSY);
  EXPECT_EQ(second.ErrorText(second.LastError()), "Device or resource busy");
  EXPECT_FALSE(second.IsOpen());
  // The failed attempt leaves the holder's port working.
  ASSERT_TRUE(p.pty.Write("holder\r\n"));
  EXPECT_EQ(p.port.RecvString(-1), "holder");

  // Both locks are held while open and released by the close. qemu-user does
  // not pass TIOCGEXCL on: there only the flock is read back.
  int exclusive = 0;
  const bool flagUnread =
      ioctl(p.pty.Slave(), TIOCGEXCL, &exclusive) != 0 && errno == ENOSYS && RunningUnderQemuUser();
  if (!flagUnread) {
    ASSERT_EQ(ioctl(p.pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
  }
  EXPECT_NE(flock(p.pty.Slave(), LOCK_EX | LOCK_NB), 0);
  p.port.CloseSocket();
  if (!flagUnread) {
    ASSERT_EQ(ioctl(p.pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
  }
  ASSERT_EQ(flock(p.pty.Slave(), LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(flock(p.pty.Slave(), LOCK_UN), 0);

  ASSERT_EQ(second.Connect(p.pty.SlavePath()), 0);
  second.CloseSocket();
  // And the first port opens it again after the second let go.
  EXPECT_EQ(p.port.Connect(p.pty.SlavePath()), 0);
  if (flagUnread) {
    GTEST_SKIP() << "qemu-user limit: TIOCGEXCL is not emulated, so the exclusive flag was "
                    "not read back (the rest was checked)";
  }
}

TEST(SerialPortOpen, DiscardsInputPendingBeforeOpen) {
  PtyPair pty;
  ASSERT_TRUE(pty.Write("stale\r\n"));
  SerialPort port;
  ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
  ASSERT_TRUE(pty.Write("fresh\r\n"));
  EXPECT_EQ(port.RecvString(-1), "fresh");
}

TEST(SerialPortOpen, RefusesTheControllingTerminal) {
  PtyPair own;    // becomes the child's controlling terminal
  PtyPair other;  // an ordinary device, for contrast
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int result = 0;
    if (setsid() < 0) _exit(10);
    const int fd = open(own.SlavePath().c_str(), O_RDWR);  // no O_NOCTTY: acquires it
    if (fd < 0) _exit(11);
    if (tcgetsid(fd) != getsid(0)) _exit(12);
    SerialPort port;
    if (port.Connect(own.SlavePath()) != kErrNotSerialPort) result |= 1;
    if (port.Connect("/dev/tty") != kErrNotSerialPort) result |= 2;
    if (port.ErrorText(port.LastError()) != "Not a serial port") result |= 4;
    if (port.Connect(other.SlavePath()) != 0) result |= 8;
    _exit(result);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 12 && RunningUnderQemuUser()) {
    GTEST_SKIP() << "qemu-user limit: TIOCGSID (tcgetsid) does not give the session, so the "
                    "terminal cannot be shown to be the controlling one";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Opening one of these has effects of its own (a new terminal, a console put
// into raw mode): the name is refused before anything is opened.
TEST(SerialPortOpen, RefusesTerminalsThatAreNoSerialPortWithoutOpeningThem) {
  SerialPort port;
  for (const char* name :
       {"/dev/ptmx", "/dev/pts/ptmx", "/dev/tty0", "/dev/tty1", "/dev/console"}) {
    struct stat st {};
    if (stat(name, &st) != 0) continue;  // not on this machine
    EXPECT_EQ(port.Connect(name), kErrNotSerialPort) << name;
    EXPECT_EQ(port.ErrorText(port.LastError()), "Not a serial port") << name;
    EXPECT_FALSE(port.IsOpen()) << name;
  }
}

TEST(SerialPortOpen, SettingsFoundAtOpenAreRestoredAtClose) {
  PtyPair pty;
  // A terminal as a shell leaves it: cooked, echoing, 9600 baud.
  termios before{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
  before.c_lflag |= ICANON | ECHO | ISIG;
  before.c_iflag |= ICRNL | IXON;
  before.c_oflag |= OPOST;
  cfsetispeed(&before, B9600);
  cfsetospeed(&before, B9600);
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);

  const auto same = [](const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
  };
  EmulatedRates emulated;
  for (int baud : {115200, 250000}) {  // a B constant, and one through termios2
    SerialPort port;
    ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
    const int configured = port.Config(baud, 8, 'N', 0, false, false);
    if (emulated.Missing(baud, configured == ENOSYS)) continue;
    ASSERT_EQ(configured, 0);
    termios during{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &during), 0);
    EXPECT_FALSE(same(during, before)) << "the port was not put into raw mode";
    port.CloseSocket();
    termios after{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &after), 0);
    EXPECT_TRUE(same(after, before)) << baud;
  }
  emulated.SkipIfAny();
}

// What the peer has not taken when the port closes is thrown away, not left
// for it to find later (and a real UART's close does not wait for it to go
// out). A pty hands bytes on to the peer's own read buffer (4095 bytes) at
// once, beyond the reach of any flush: the rest is what the close discards.
TEST(SerialPortClose, DiscardsOutputThePeerHasNotRead) {
  PtyPair pty;
  SerialPort port;
  ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
  ASSERT_EQ(port.Config(115200, 8, 'N', 0, false, false), 0);
  const std::string unread(8000, 'u');
  ASSERT_EQ(port.SendBuffer(reinterpret_cast<const std::uint8_t*>(unread.data()),
                            static_cast<int>(unread.size())),
            static_cast<int>(unread.size()));
  port.CloseSocket();
  // A mark sent after the close, by the device's other opener: what the peer
  // reads before it is what the closed port left behind.
  const std::string mark = "<after the close>";
  ASSERT_EQ(write(pty.Slave(), mark.data(), mark.size()), static_cast<ssize_t>(mark.size()));
  std::string got;
  const auto end = std::chrono::steady_clock::now() + testing::kDeadline;
  while (got.find(mark) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{pty.Master(), POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(pty.Master(), buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  const std::size_t left = got.find(mark);
  ASSERT_NE(left, std::string::npos) << got.size();
  EXPECT_LT(left, unread.size()) << "what the peer had not taken was left for it";
  EXPECT_EQ(got.find_first_not_of('u'), left);
}

TEST(SerialPortConfig, RefusedSpeedIsInvalidArgumentAndCloseIsClean) {
  PtyPair pty;
  SerialPort port;
  const int descriptors = OpenDescriptors();
  ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
  EXPECT_EQ(port.Config(0, 8, 'N', 0, false, false), EINVAL);
  EXPECT_EQ(port.ErrorText(port.LastError()), "Invalid argument");
  port.CloseSocket();
  EXPECT_EQ(port.LastError(), 0);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(OpenDescriptors(), descriptors);
  // Nothing of the failed session is left: the device opens again at once.
  ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
  ASSERT_EQ(port.Config(115200, 8, 'N', 0, false, false), 0);
}

TEST(SerialPortConfig, RawEightNOneAtEverySpeed) {
  OpenPort p;
  struct Case {
    int baud;
    speed_t code;
  };
  const Case standard[] = {{1200, B1200},     {4800, B4800},      {9600, B9600},
                           {19200, B19200},   {38400, B38400},    {57600, B57600},
                           {115200, B115200}, {1000000, B1000000}};
  EmulatedRates emulated;
  for (const auto& c : standard) {
    ASSERT_EQ(p.port.Config(c.baud, 8, 'N', 0, false, false), 0) << c.baud;
    termios t{};
    // On a pty the master reads back the slave's settings.
    ASSERT_EQ(tcgetattr(p.pty.Master(), &t), 0);
    if (!emulated.Missing(c.baud, c.code > B460800 && cfgetospeed(&t) == B0)) {
      EXPECT_EQ(cfgetospeed(&t), c.code) << c.baud;
      EXPECT_EQ(cfgetispeed(&t), c.code) << c.baud;
    }
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  }
  // Rates without a B constant go through termios2.
  for (int baud : {250000, 31250, 123456}) {
    const int configured = p.port.Config(baud, 8, 'N', 0, false, false);
    if (!emulated.Missing(baud, configured == ENOSYS)) {
      EXPECT_EQ(configured, 0) << baud;
    }
  }
  emulated.SkipIfAny();
}

TEST(SerialPortConfig, OtherFramesAndFlowControl) {
  OpenPort p;
  ASSERT_EQ(p.port.Config(9600, 7, 'E', 2, true, true), 0);
  termios t{};
  ASSERT_EQ(tcgetattr(p.pty.Master(), &t), 0);
  // A pty forces 8 bits without parity whatever is asked, so only the rest
  // of the frame can be read back here.
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  // Back to the program's settings: everything off again.
  ASSERT_EQ(p.port.Config(9600, 8, 'N', 0, false, false), 0);
  ASSERT_EQ(tcgetattr(p.pty.Master(), &t), 0);
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
}

}  // namespace
}  // namespace corvane
