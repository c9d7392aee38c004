#include "window/frame_gate.h"

#include <QWidget>
#include <utility>

namespace corvane {

FrameGate::FrameGate(QWidget& widget, std::function<void()> atFrameEnd)
    : widget_(widget), atFrameEnd_(std::move(atFrameEnd)) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Flush(); });
}

void FrameGate::BeforeChange() {
  if (timer_.isActive()) return;
  if (!painted_.isValid() || painted_.elapsed() >= kLogFrameMs) {
    // Qt paints this change on its next pass over the event loop.
    painted_.start();
    return;
  }
  // Updates held back are not lost: enabling them again repaints.
  widget_.setUpdatesEnabled(false);
  timer_.start(static_cast<int>(kLogFrameMs - painted_.elapsed()));
}

void FrameGate::Flush() {
  timer_.stop();
  if (!widget_.updatesEnabled()) {
    widget_.setUpdatesEnabled(true);
    widget_.update();
  }
  if (atFrameEnd_) atFrameEnd_();
  painted_.start();
}

}  // namespace corvane
