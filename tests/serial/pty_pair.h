#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "test_wait.h"
#include "tests/support/temp_folder.h"

namespace corvane::testing {

// A pseudo-terminal pair standing in for a serial device: the port opens the
// slave path, the test plays the target on the master. The pair keeps its
// own slave descriptor open so the master never reads end-of-file between
// two opens of the port.
class PtyPair {
 public:
  PtyPair() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    char name[256];
    if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
    slavePath_ = name;
    for (int fd : {master_, slave_}) fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() {
    CloseMaster();
    CloseSlave();
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  int Master() const { return master_; }
  // The pair's own slave descriptor: another opener of the device.
  int Slave() const { return slave_; }

  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  void CloseSlave() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
  }

  // Writes all of text to the master; false if that did not finish in time.
  bool Write(std::string_view text) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!text.empty()) {
      const ssize_t n = write(master_, text.data(), text.size());
      if (n > 0) {
        text.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 100);
    }
    return true;
  }

  // Reads what the port sent until `count` bytes have come or the deadline.
  std::string Read(std::size_t count) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(master_, buf, std::min(sizeof buf, count - got.size()));
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Reads whatever the port sent, without waiting for more.
  std::size_t Drain() {
    std::size_t total = 0;
    char buf[4096];
    ssize_t n;
    while ((n = read(master_, buf, sizeof buf)) > 0) total += static_cast<std::size_t>(n);
    return total;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// The process's open descriptors.
inline int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
}

}  // namespace corvane::testing
