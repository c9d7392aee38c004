#pragma once

// A pseudo-terminal of our own between the program's port and the simulated
// target that notes when each answer is handed to the program and when the
// program's next record has been read back, so the program's turnaround per
// block is measured at its own end of the line.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::bench {

using Clock = std::chrono::steady_clock;

class WireTap {
 public:
  explicit WireTap(const std::string& targetPath) {
    target_ = ::open(targetPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = name;
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    thread_ = std::thread([this] { Run(); });
  }
  ~WireTap() {
    if (thread_.joinable()) {
      const char b = 0;
      (void)!::write(wake_[1], &b, 1);
      thread_.join();
    }
    for (int fd : {master_, slave_, target_, wake_[0], wake_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  WireTap(const WireTap&) = delete;
  WireTap& operator=(const WireTap&) = delete;

  bool Ready() const { return thread_.joinable() && target_ >= 0; }
  const std::string& Path() const { return path_; }

  // Answer handed over → next data record read back, one per acknowledged block.
  std::vector<std::chrono::nanoseconds> Turnarounds() {
    std::lock_guard lock(mutex_);
    return turnarounds_;
  }

 private:
  void Run() {
    bool answerOut = false;
    Clock::time_point answeredAt;
    for (;;) {
      pollfd p[3] = {{master_, POLLIN, 0}, {target_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(p, 3, -1) < 0) continue;
      if (p[2].revents != 0) return;
      if ((p[0].revents & POLLIN) != 0) {
        const std::string bytes = ReadAll(master_);
        const auto now = Clock::now();
        for (const char c : bytes) {
          // A data record ends with LF; the first after an answer closes the turnaround.
          if (c == '*') dataRecord_ = true;
          if (c == '\n' && dataRecord_) {
            dataRecord_ = false;
            if (answerOut) {
              std::lock_guard lock(mutex_);
              turnarounds_.push_back(now - answeredAt);
              answerOut = false;
            }
          }
        }
        Write(target_, bytes);
      }
      if ((p[1].revents & POLLIN) != 0) {
        const std::string bytes = ReadAll(target_);
        Write(master_, bytes);
        if (bytes.find('\n') != std::string::npos) {
          answeredAt = Clock::now();
          answerOut = true;
        }
      }
      if ((p[1].revents & POLLHUP) != 0) return;
    }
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

  int master_ = -1;
  int slave_ = -1;  // kept open so the master does not hang up while the port is closed
  int target_ = -1;
  int wake_[2] = {-1, -1};
  bool dataRecord_ = false;
  std::string path_;
  std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> turnarounds_;
  std::thread thread_;
};

}  // namespace corvane::bench
