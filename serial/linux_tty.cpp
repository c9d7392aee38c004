// Kept apart: <asm/termbits.h> cannot be included together with <termios.h>.
#include "serial/linux_tty.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace corvane::linux_tty {

int SetArbitrarySpeed(int fd, int baud) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return errno;
  // Output and input speed have separate fields in c_cflag. Both are cleared first, because
  // leftover bits would mix with BOTHER, which makes the kernel use c_ispeed and c_ospeed.
  tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = static_cast<speed_t>(baud);
  tio.c_ospeed = static_cast<speed_t>(baud);
  if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
  return 0;
}

int RequestLowLatency(int fd) {
  struct serial_struct info {};
  if (ioctl(fd, TIOCGSERIAL, &info) != 0) return -1;
  // Already set by someone else: -1 tells the caller there is nothing to restore.
  if (info.flags & ASYNC_LOW_LATENCY) return -1;
  const int before = info.flags;
  info.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(fd, TIOCSSERIAL, &info) != 0) return -1;
  return before;
}

// Do not pass the -1 from RequestLowLatency: it has all bits set and would switch the flag on.
void RestoreLowLatency(int fd, int flags) {
  struct serial_struct info {};
  if (ioctl(fd, TIOCGSERIAL, &info) != 0) return;  // gone: nothing left to restore
  // Takes just this bit from flags, keeping other driver flags as they are now.
  info.flags = (info.flags & ~ASYNC_LOW_LATENCY) | (flags & ASYNC_LOW_LATENCY);
  (void)ioctl(fd, TIOCSSERIAL, &info);
}

}  // namespace corvane::linux_tty
