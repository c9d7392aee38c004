// The judgement of a port name that POSIX alone allows: by the name the
// device has where the links lead, since device numbers mean something else
// on every system and only Linux has a /sys to ask.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>

#include "serial/serial_port.h"
#include "tty_system.h"

namespace corvane::tty_system {

namespace {

// A terminal's name as POSIX systems give it: tty* and cu* in /dev (the BSDs'
// ttyU0 and cuaU0, macOS's tty.* and cu.*, Linux's ttyS0) and the numbered pty
// slaves in /dev/pts. What is allowed is listed rather than what is refused,
// so a device this does not know (a watchdog, a pty master such as /dev/ptmx,
// /dev/pts/ptmx or /dev/ptyp0, the console) is never opened. "/dev/tty", the
// controlling terminal, would be refused after opening; it is not opened.
bool TerminalName(const std::filesystem::path& real) {
  const std::string name = real.filename().string();
  if (real.parent_path() == "/dev/pts") {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
  }
  if (real.parent_path() != "/dev" || name == "tty") return false;
  return name.rfind("tty", 0) == 0 || name.rfind("cu", 0) == 0;
}

}  // namespace

int CheckTerminalName(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISCHR(st.st_mode)) return kErrNotSerialPort;
  // Judged by where the links lead, so that a link named like a port is not
  // enough.
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) return ec.value();
  return TerminalName(real) ? 0 : kErrNotSerialPort;
}

}  // namespace corvane::tty_system
