// FramePacer: a job run at most once a frame after changes, never inside one
// (the logs' notices to screen readers).
#include "window/frame_pacer.h"

#include <utility>

namespace corvane {

FramePacer::FramePacer(std::function<void()> job, Now now)
    : job_(std::move(job)), now_(std::move(now)) {
  if (!now_) now_ = [] { return Clock::now(); };
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Flush(); });
}

void FramePacer::Changed() {
  if (timer_.isActive()) return;
  const Clock::time_point now = now_();
  std::chrono::milliseconds left{0};
  if (ran_ && now - *ran_ < kLogFrame) {
    // Rounded up so the timer is not set short: 5.2 ms after the last run leaves 10.8 ms, armed as
    // 11.
    left = std::chrono::ceil<std::chrono::milliseconds>(kLogFrame - (now - *ran_));
  }
  timer_.start(static_cast<int>(left.count()));
}

void FramePacer::Flush() {
  timer_.stop();
  ran_ = now_();
  job_();
}

}  // namespace corvane
