/*
 * Passes the first interrupt to sleepers and then to the callback; a second one ends the process.
 */
#include "host/interrupt_watch.h"

#include <utility>

namespace corvane {

void InterruptWatch::Deliver() {
  if (interrupted_.exchange(true)) EndAtOnce();
  { std::lock_guard<std::mutex> lock(m_); }
  // Taking the lock first keeps this notification from falling between a sleeper's test of the
  // flag and its wait.
  cv_.notify_all();
  if (onInterrupt_) onInterrupt_();
}

void InterruptWatch::SleepUntil(std::optional<std::chrono::steady_clock::time_point> until) {
  std::unique_lock<std::mutex> lock(m_);
  const auto woken = [this] { return interrupted_.load(); };
  if (until) {
    cv_.wait_until(lock, *until, woken);
  } else {
    cv_.wait(lock, woken);
  }
}

}  // namespace corvane
