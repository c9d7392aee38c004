// The POSIX backend's system calls on Linux: termios2 for any rate, the
// serial driver's low-latency flag, and the judgement of a name by its device
// number and /sys, and the advice for a refused access. Kept apart from the termios code:
// <asm/termbits.h> cannot be included together with <termios.h>.
#include <asm/termbits.h>
#include <grp.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "serial/tty_device_check_linux.h"
#include "tty_system.h"

namespace corvane::tty_system {

std::string ComDeviceName(int n) { return "ttyS" + std::to_string(n - 1); }

int CheckDevicePath(const std::string& path, const std::string& sysFolder) {
  return CheckTtyDevicePath(path, sysFolder);
}

// Debian and its kin give the serial ports to the group dialout; a user who
// was added to it gets the group at the next login only, hence "log in again".
std::optional<std::string> AccessAdvice(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  const group* owner = getgrgid(st.st_gid);
  if (owner == nullptr || std::strcmp(owner->gr_name, "dialout") != 0) return std::nullopt;
  // A member already was refused for another reason; joining would not help.
  if (getegid() == st.st_gid) return std::nullopt;
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count > 0 && getgroups(count, groups.data()) == count &&
      std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) {
    return std::nullopt;
  }
  return "add yourself to the dialout group (sudo adduser $USER dialout), then log in again";
}

int SetArbitrarySpeed(int fd, int baud) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return errno;
  tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = static_cast<speed_t>(baud);
  tio.c_ospeed = static_cast<speed_t>(baud);
  if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
  return 0;
}

// The driver's flags as they were, when it took the change.
int RequestLowLatency(int fd) {
  struct serial_struct info {};
  if (ioctl(fd, TIOCGSERIAL, &info) != 0) return -1;
  if (info.flags & ASYNC_LOW_LATENCY) return -1;
  const int before = info.flags;
  info.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(fd, TIOCSSERIAL, &info) != 0) return -1;
  return before;
}

void RestoreLowLatency(int fd, int saved) {
  struct serial_struct info {};
  if (ioctl(fd, TIOCGSERIAL, &info) != 0) return;  // gone: nothing left to restore
  info.flags = (info.flags & ~ASYNC_LOW_LATENCY) | (saved & ASYNC_LOW_LATENCY);
  (void)ioctl(fd, TIOCSSERIAL, &info);
}

}  // namespace corvane::tty_system
