#include "window/frame_gate.h"

#include <QWidget>
#include <utility>

namespace corvane {

FrameGate::FrameGate(QWidget& widget, std::function<void()> atFrameEnd, Now now)
    : widget_(widget), atFrameEnd_(std::move(atFrameEnd)), now_(std::move(now)) {
  if (!now_) now_ = [] { return Clock::now(); };
  timer_.setSingleShot(true);
  // A frame is a few milliseconds: a coarse timer could stretch it by one.
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Flush(); });
}

void FrameGate::BeforeChange() {
  if (timer_.isActive()) return;
  const Clock::time_point now = now_();
  if (!painted_ || now - *painted_ >= kLogFrame) {
    // Qt paints this change on its next pass over the event loop.
    painted_ = now;
    return;
  }
  // Updates held back are not lost: enabling them again repaints. The frame
  // ends a frame after the last paint, not a frame after this change.
  widget_.setUpdatesEnabled(false);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(kLogFrame - (now - *painted_));
  timer_.start(static_cast<int>(left.count()));
}

void FrameGate::Flush() {
  timer_.stop();
  if (!widget_.updatesEnabled()) {
    widget_.setUpdatesEnabled(true);
    widget_.update();
  }
  if (atFrameEnd_) atFrameEnd_();
  painted_ = now_();
}

}  // namespace corvane
