#pragma once

#ifndef CORVANE_MAY_USE_HOST
#error "host/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace corvane {

// Ctrl-C and SIGTERM as an event of the program rather than a handler: on
// POSIX SIGINT and SIGTERM are blocked in every thread and taken by a thread
// of its own, on Windows the console's control handler runs on one; either
// may then do what no signal handler may (wake the port's reader). A second
// interrupt while the first is being dealt with ends the process at once.
class InterruptWatch {
 public:
  // Construct it before any other thread starts (POSIX: so that they inherit
  // the blocked signals). onInterrupt runs on the watching thread, once.
  explicit InterruptWatch(std::function<void()> onInterrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool Interrupted() const { return interrupted_.load(); }
  const std::atomic<bool>& InterruptedFlag() const { return interrupted_; }
  // Sleeps until the time (none: without limit) or an interrupt.
  void SleepUntil(std::optional<std::chrono::steady_clock::time_point> until);

  // Called by the platform's watching thread.
  void Deliver();

 private:
  // The work did not stop for the first interrupt: give up now (130).
  [[noreturn]] static void EndAtOnce();

  std::function<void()> onInterrupt_;
  std::atomic<bool> interrupted_{false};
  std::mutex m_;
  std::condition_variable cv_;
#ifndef _WIN32
  std::atomic<bool> stopping_{false};
  std::thread thread_;
#endif
};

}  // namespace corvane
