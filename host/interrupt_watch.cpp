// What every system's signal watcher shares: the first signal, the second,
// the one after that, and the program's own reason to stop.
#include "host/interrupt_watch.h"

#include <utility>

namespace corvane {

void InterruptWatch::Deliver(int signal) {
  const int count = ++signals_;
  if (count == 1) {
    firstSignal_ = signal;
    Interrupt("Interrupted by " + SignalName(signal));
    return;
  }
  Reaction again;
  if (count == 2) {
    std::lock_guard<std::mutex> lock(m_);
    again = again_;
  }
  if (!again) EndAtOnce(128 + firstSignal_.load());
  // On a thread of its own, so that a third signal is still taken should
  // this one hang on an output that no longer moves.
  std::lock_guard<std::mutex> lock(m_);
  againThread_ = std::thread(std::move(again));
}

void InterruptWatch::OnSignalAgain(Reaction again) {
  std::lock_guard<std::mutex> lock(m_);
  again_ = std::move(again);
}

void InterruptWatch::Stop(const std::string& reason) { Interrupt(reason); }

void InterruptWatch::Interrupt(const std::string& cause) {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (interrupted_.exchange(true)) return;
    cause_ = cause;
  }
  cv_.notify_all();
  if (onInterrupt_) onInterrupt_();
}

std::string InterruptWatch::Cause() const {
  std::lock_guard<std::mutex> lock(m_);
  return cause_;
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
