// What the POSIX backend (serial_port_posix.cpp) leaves to the system it runs
// on. tty_system_<system>.cpp implements it; a system without such a file gets
// tty_system_generic.cpp, which uses only what POSIX promises
// (serial/CMakeLists.txt chooses). Private to serial/: the behaviour is tested
// through SerialPort.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

// No <termios.h> here: Linux's implementation needs <asm/termbits.h>, which
// cannot be included together with it.
#include <optional>
#include <string>

namespace corvane::tty_system {

// The file in the device folder that "COM n" (n from 1) names.
std::string ComDeviceName(int n);

// Whether the device at path may be opened as a serial port, judged before
// anything is opened (opening some devices has effects of their own: a pty
// master makes a new terminal, a watchdog arms): 0, stat's errno, EISDIR for a
// folder, kErrSystemConsole, else kErrNotSerialPort. What it lets through is
// still refused after opening if it is no terminal or the controlling
// terminal. sysFolder stands for "/sys" where the system has one.
int CheckDevicePath(const std::string& path, const std::string& sysFolder);
// The judgement POSIX alone allows, for a system that knows nothing better
// (tty_name_check.cpp): a character device whose name, where the links lead,
// is a terminal's (tty* or cu* in /dev, a number in /dev/pts), never /dev/tty.
int CheckTerminalName(const std::string& path);

// What to do when the device at path refused access (EACCES), where the
// system knows a remedy: on Linux, joining the device's dialout group.
std::optional<std::string> AccessAdvice(const std::string& path);

// Sets input and output to a rate that has no B constant, after tcsetattr has
// applied the rest. 0, or the errno the driver refused it with; EINVAL where
// the system has no call for it.
int SetArbitrarySpeed(int fd, int baud);

// Asks the driver to pass received bytes on at once instead of batching them
// (USB adapters: about 1 ms instead of 16 ms); drivers without it are fine.
// Returns what RestoreLowLatency needs to put the setting back as it was, or
// -1 when nothing was changed.
int RequestLowLatency(int fd);
// Puts the setting back before the close: drivers keep it for every later
// user of the device.
void RestoreLowLatency(int fd, int saved);

}  // namespace corvane::tty_system
