// Linux's judgement of a port name before it is opened, by the kernel's fixed
// device numbers, /sys and /proc: what the POSIX backend's CheckDevicePath is
// on Linux (tty_system_linux.cpp). Public so that tests can give it facts and
// trees of their own.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <sys/types.h>

#include <optional>
#include <string>

namespace corvane {

// A character device's number, split as the kernel numbers it.
struct DeviceNumber {
  unsigned major = 0;
  unsigned minor = 0;
  bool operator==(const DeviceNumber&) const = default;
};

// What is known of a port name before anything is opened.
struct TtyDeviceFacts {
  mode_t mode = 0;             // stat of the name, links followed
  DeviceNumber number;         // for a character device
  bool listedAsTty = false;    // the kernel lists the number as a tty
  bool systemConsole = false;  // the number is a tty the kernel writes its console to
  std::optional<DeviceNumber> controllingTerminal;  // the process's own, if it has one
};

// Whether the device may be opened as a serial port: 0, EISDIR for a folder
// (what opening it would say), kErrSystemConsole for a tty the kernel's
// console is on (console=ttyS0: raising DTR and RTS there, or writing
// records, would disturb the console), else kErrNotSerialPort. Opening some
// devices has effects of its own (a pty master makes a new terminal, a
// watchdog arms), so the judgement must come first. Refused: anything but a
// character device the kernel lists as a tty; pseudo-terminal masters; the
// virtual consoles, /dev/console and the kernel-log terminal; the ttys of
// the active console; "/dev/tty" and the controlling terminal.
// Pseudo-terminal slaves are accepted although /sys does not list them: the
// simulated target and the tests use them.
int JudgeTtyDevice(const TtyDeviceFacts& facts);

// Gathers the facts about path from the system and judges them: stat's errno
// when the name cannot be looked at. The active console's ttys are those
// sysRoot/class/tty/console/active names, known by their device numbers, so
// that any name of one (a by-id link, "COM 1") is refused. sysRoot and
// procSelfStat stand in for "/sys" and "/proc/self/stat" in tests.
int CheckTtyDevicePath(const std::string& path, const std::string& sysRoot = "/sys",
                       const std::string& procSelfStat = "/proc/self/stat");

// The controlling terminal named by the tty_nr field of a /proc/<pid>/stat
// text, if there is one.
std::optional<DeviceNumber> ControllingTerminalFromStat(const std::string& statText);

}  // namespace corvane
