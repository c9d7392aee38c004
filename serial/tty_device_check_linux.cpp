// Linux's judgement of a port name before it is opened: the fixed device
// numbers, /sys (the ttys, the console's) and the controlling terminal in /proc.
#include "serial/tty_device_check_linux.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "serial/serial_port.h"

namespace corvane {

namespace {

// Linux's fixed character-device majors (Documentation/admin-guide/devices.txt).
constexpr unsigned kBsdPtyMasterMajor = 2;
constexpr unsigned kTtyMajor = 4;  // minors 0..63 virtual consoles, 64.. ttyS
constexpr unsigned kLastVirtualConsoleMinor = 63;
constexpr unsigned kTtyAuxMajor = 5;  // 0 /dev/tty, 1 /dev/console, 2 /dev/ptmx, 3 /dev/ttyprintk
constexpr unsigned kUnix98PtyMasterFirst = 128;
constexpr unsigned kUnix98PtyMasterLast = 135;
constexpr unsigned kUnix98PtySlaveFirst = 136;
constexpr unsigned kUnix98PtySlaveLast = 143;

bool Refused(DeviceNumber n) {
  if (n.major == kBsdPtyMasterMajor) return true;
  if (n.major == kTtyMajor && n.minor <= kLastVirtualConsoleMinor) return true;
  if (n.major == kTtyAuxMajor && n.minor <= 3) return true;
  return n.major >= kUnix98PtyMasterFirst && n.major <= kUnix98PtyMasterLast;
}

bool PtySlave(DeviceNumber n) {
  return n.major >= kUnix98PtySlaveFirst && n.major <= kUnix98PtySlaveLast;
}

// /sys/dev/char/MAJ:MIN/subsystem leads to the class the device belongs to.
// Without /sys/dev/char at all (no sysfs mounted) there is nobody to ask, and
// the checks after opening still refuse what is no terminal.
bool ListedAsTty(const std::string& sysRoot, DeviceNumber n) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path chars = fs::path(sysRoot) / "dev" / "char";
  if (!fs::is_directory(chars, ec)) return true;
  const fs::path subsystem =
      chars / (std::to_string(n.major) + ":" + std::to_string(n.minor)) / "subsystem";
  const fs::path target = fs::canonical(subsystem, ec);
  return !ec && target.filename() == "tty";
}

// The device numbers of the ttys sysRoot/class/tty/console/active names, as
// their `dev` attributes give them ("4:64").
bool ConsoleNumber(const std::string& sysRoot, DeviceNumber n) {
  namespace fs = std::filesystem;
  const fs::path classTty = fs::path(sysRoot) / "class" / "tty";
  std::ifstream active(classTty / "console" / "active");
  std::string name;
  for (int names = 0; names < 16 && active >> name; ++names) {
    if (name.find('/') != std::string::npos || name == "." || name == "..") continue;
    std::ifstream dev(classTty / name / "dev");
    unsigned major = 0, minor = 0;
    char colon = 0;
    if (dev >> major >> colon >> minor && colon == ':' && DeviceNumber{major, minor} == n) {
      return true;
    }
  }
  return false;
}

}  // namespace

int JudgeTtyDevice(const TtyDeviceFacts& facts) {
  if (S_ISDIR(facts.mode)) return EISDIR;
  if (!S_ISCHR(facts.mode)) return kErrNotSerialPort;
  if (Refused(facts.number)) return kErrNotSerialPort;
  if (facts.systemConsole) return kErrSystemConsole;
  if (facts.controllingTerminal && *facts.controllingTerminal == facts.number) {
    return kErrNotSerialPort;
  }
  if (PtySlave(facts.number)) return 0;
  return facts.listedAsTty ? 0 : kErrNotSerialPort;
}

std::optional<DeviceNumber> ControllingTerminalFromStat(const std::string& statText) {
  // The command name in parentheses may hold blanks: count from after it.
  const auto close = statText.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(statText.substr(close + 1));
  std::string state;
  long long ppid = 0, pgrp = 0, session = 0, ttyNr = 0;
  if (!(fields >> state >> ppid >> pgrp >> session >> ttyNr) || ttyNr <= 0) return std::nullopt;
  const auto nr = static_cast<unsigned long long>(ttyNr);
  return DeviceNumber{static_cast<unsigned>((nr >> 8) & 0xfff),
                      static_cast<unsigned>((nr & 0xff) | ((nr >> 12) & 0xfff00))};
}

int CheckTtyDevicePath(const std::string& path, const std::string& sysRoot,
                       const std::string& procSelfStat) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno;
  TtyDeviceFacts facts;
  facts.mode = st.st_mode;
  if (!S_ISCHR(st.st_mode)) return JudgeTtyDevice(facts);
  facts.number = {static_cast<unsigned>(major(st.st_rdev)),
                  static_cast<unsigned>(minor(st.st_rdev))};
  facts.listedAsTty = ListedAsTty(sysRoot, facts.number);
  facts.systemConsole = ConsoleNumber(sysRoot, facts.number);
  std::ifstream statFile(procSelfStat);
  std::string statText((std::istreambuf_iterator<char>(statFile)),
                       std::istreambuf_iterator<char>());
  facts.controllingTerminal = ControllingTerminalFromStat(statText);
  return JudgeTtyDevice(facts);
}

}  // namespace corvane
