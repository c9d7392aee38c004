#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

namespace corvane::linux_tty {

// Sets input and output speed to any rate through termios2 / BOTHER, leaving
// the other line settings alone. Returns 0 or errno.
int SetArbitrarySpeed(int fd, int baud);
// Asks the driver to pass received bytes on at once instead of batching them
// (USB adapters: about 1 ms instead of 16 ms). Drivers without it are fine.
// Returns the driver's flags as they were when it changed them, -1 otherwise.
int RequestLowLatency(int fd);
// Puts the low-latency flag back as RequestLowLatency found it: the driver
// keeps its flags after the close, for every later user of the device.
void RestoreLowLatency(int fd, int flags);

}  // namespace corvane::linux_tty
