// DeadlineTimer: the engine's supervision timer, a deadline that its loop
// waits for.
#include "host/deadline_timer.h"

namespace corvane {

void DeadlineTimer::SetEnabled(bool enabled) {
  if (enabled) {
    deadline_ = SteadyClock::now() + interval_;
  } else {
    deadline_.reset();
  }
}

void DeadlineTimer::SetInterval(int milliseconds) {
  interval_ = std::chrono::milliseconds(milliseconds);
  if (deadline_) deadline_ = SteadyClock::now() + interval_;
}

bool DeadlineTimer::TakeExpiry(SteadyClock::time_point now) {
  if (!deadline_ || now < *deadline_) return false;
  deadline_ = now + interval_;
  return true;
}

}  // namespace corvane
