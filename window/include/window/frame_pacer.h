// FramePacer: a job run at most once a frame after changes, never inside one
// (the logs' notices to screen readers).
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

#include "window/frame_gate.h"

namespace corvane {

// Runs a job after changes at most once a frame (kLogFrame), and never inside
// the change that asked for it: the first change after a quiet frame has the
// job run on the event loop's next pass, later ones at the end of that frame.
// For work that tells of a change rather than showing it (the events a screen
// reader follows), which must not lie between an answer and the next record.
class FramePacer {
 public:
  using Clock = FrameGate::Clock;
  using Now = FrameGate::Now;

  // now: the clock frames are measured on; the steady clock when empty.
  explicit FramePacer(std::function<void()> job, Now now = {});
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  // After each change.
  void Changed();
  bool Pending() const { return timer_.isActive(); }
  // How long after the change that asked for it the job runs: what the
  // timer was started with.
  std::chrono::milliseconds DueIn() const { return std::chrono::milliseconds(timer_.interval()); }
  // Runs the job now (the timer's expiry, also called directly by tests).
  void Flush();

 private:
  std::function<void()> job_;
  Now now_;
  QTimer timer_;
  std::optional<Clock::time_point> ran_;  // when the job last ran
};

}  // namespace corvane
