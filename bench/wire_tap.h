// A pseudo-terminal of our own between the program's port and the simulated
// target that notes when each answer is handed to the program and when the
// program's next record has been read back, so the program's turnaround per
// block is measured at its own end of the line.
#pragma once

#include <poll.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/pty_relay_ends.h"

namespace corvane::bench {

using Clock = std::chrono::steady_clock;
using Ends = testing::PtyRelayEnds;

class WireTap {
 public:
  explicit WireTap(const std::string& targetPath) : ends_(targetPath) {
    if (ends_.Open()) thread_ = std::thread([this] { Run(); });
  }
  ~WireTap() {
    if (thread_.joinable()) {
      ends_.Wake();
      thread_.join();
    }
  }
  WireTap(const WireTap&) = delete;
  WireTap& operator=(const WireTap&) = delete;

  bool Ready() const { return thread_.joinable() && ends_.target >= 0; }
  const std::string& Path() const { return ends_.portPath; }

  // Answer handed over → next data record read back, one per acknowledged block.
  std::vector<std::chrono::nanoseconds> Turnarounds() {
    std::lock_guard lock(mutex_);
    return turnarounds_;
  }

  // A record of the program's as it left: when its last byte was read back.
  struct Sent {
    Clock::time_point at;
    std::string record;  // without CR LF
  };
  std::vector<Sent> Records() {
    std::lock_guard lock(mutex_);
    return records_;
  }

 private:
  void Run() {
    bool answerOut = false;
    Clock::time_point answeredAt;
    for (;;) {
      pollfd p[3] = {
          {ends_.master, POLLIN, 0}, {ends_.target, POLLIN, 0}, {ends_.wake[0], POLLIN, 0}};
      if (::poll(p, 3, -1) < 0) continue;
      if (p[2].revents != 0) return;
      if ((p[0].revents & POLLIN) != 0) {
        const std::string bytes = Ends::ReadAll(ends_.master);
        const auto now = Clock::now();
        for (const char c : bytes) {
          if (c == '\n') {
            std::lock_guard lock(mutex_);
            if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
            records_.push_back({now, std::move(partial_)});
            partial_.clear();
          } else if (partial_.size() < 256) {
            partial_.push_back(c);
          }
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
        Ends::Write(ends_.target, bytes);
      }
      if ((p[1].revents & POLLIN) != 0) {
        const std::string bytes = Ends::ReadAll(ends_.target);
        Ends::Write(ends_.master, bytes);
        if (bytes.find('\n') != std::string::npos) {
          answeredAt = Clock::now();
          answerOut = true;
        }
      }
      if ((p[1].revents & POLLHUP) != 0) return;
    }
  }

  testing::PtyRelayEnds ends_;
  bool dataRecord_ = false;
  std::string partial_;  // the record being read back
  std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> turnarounds_;
  std::vector<Sent> records_;
  std::thread thread_;
};

}  // namespace corvane::bench
