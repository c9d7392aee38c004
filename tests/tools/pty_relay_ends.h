#pragma once

// The two ends of a relay between the utility's port and the simulated
// target's terminal: a pseudo-terminal of the relay's own (its slave is the
// path the utility opens), the target's terminal, and a wake-up pipe that
// stops the relay's loop. What the relay does with the bytes is its own.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace corvane::testing {

class PtyRelayEnds {
 public:
  explicit PtyRelayEnds(const std::string& targetPath) {
    target = ::open(targetPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    portPath = name;
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    open_ = true;
  }
  ~PtyRelayEnds() {
    for (int fd : {master, slave, target, wake[0], wake[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  PtyRelayEnds(const PtyRelayEnds&) = delete;
  PtyRelayEnds& operator=(const PtyRelayEnds&) = delete;

  // The pseudo-terminal and the wake-up pipe exist; the target may still be missing.
  bool Open() const { return open_; }
  void Wake() const {
    const char b = 0;
    (void)!::write(wake[1], &b, 1);
  }

  static std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Writes everything, waiting for room; gives up after a second without any.
  static void Write(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) return;
      }
    }
  }

  int master = -1;
  int slave = -1;  // kept open (never read) so the master does not hang up while the port is closed
  int target = -1;
  int wake[2] = {-1, -1};
  std::string portPath;

 private:
  bool open_ = false;
};

}  // namespace corvane::testing
