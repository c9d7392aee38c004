// DeadlineTimer: the engine's supervision timer, a deadline that its loop
// waits for.
#pragma once

#ifndef CORVANE_MAY_USE_HOST
#error "host/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <chrono>
#include <optional>

#include "control/operator_surface.h"

namespace corvane {

using SteadyClock = std::chrono::steady_clock;

// The supervision timer as a deadline that the engine's loop waits for. Like
// a window's timer it repeats: once due, the next interval begins, unless the
// handler it runs disables or re-arms it.
class DeadlineTimer final : public TimerDevice {
 public:
  void SetEnabled(bool enabled) override;
  // A running timer starts a full new interval.
  void SetInterval(int milliseconds) override;

  std::optional<SteadyClock::time_point> Deadline() const { return deadline_; }
  int Interval() const { return static_cast<int>(interval_.count()); }
  // True when the deadline has passed; the next interval then begins.
  bool TakeExpiry(SteadyClock::time_point now);

 private:
  std::chrono::milliseconds interval_{0};
  std::optional<SteadyClock::time_point> deadline_;
};

}  // namespace corvane
