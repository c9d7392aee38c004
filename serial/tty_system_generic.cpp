// The POSIX backend's system calls on a system without a file of its own:
// only what POSIX promises. Standard speeds only, no low-latency request, the
// judgement by name. Linux builds it too, for its tests.
#include <cerrno>

#include "tty_system.h"

namespace corvane::tty_system {

// No shared rule names the n-th UART (the BSDs say ttyu0 or tty00, macOS has
// none): Linux's name, which a system's own file replaces.
std::string ComDeviceName(int n) { return "ttyS" + std::to_string(n - 1); }

int CheckDevicePath(const std::string& path, const std::string&) { return CheckTerminalName(path); }

// Which group grants the serial ports differs between systems (dialer,
// uucp, dialout): no advice rather than the wrong one.
std::optional<std::string> AccessAdvice(const std::string&) { return std::nullopt; }

int SetArbitrarySpeed(int, int) { return EINVAL; }

int RequestLowLatency(int) { return -1; }

void RestoreLowLatency(int, int) {}

}  // namespace corvane::tty_system
