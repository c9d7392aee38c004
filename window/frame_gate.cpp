#include "window/frame_gate.h"

#include <QWidget>

namespace corvane {

FrameGate::FrameGate(QWidget& widget) : widget_(widget) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Flush(); });
}

void FrameGate::BeforeChange() {
  if (timer_.isActive()) return;
  if (!painted_.isValid() || painted_.elapsed() >= kLogFrameMs) {
    painted_.start();
    return;
  }
  widget_.setUpdatesEnabled(false);
  timer_.start(static_cast<int>(kLogFrameMs - painted_.elapsed()));
}

void FrameGate::Flush() {
  timer_.stop();
  if (!widget_.updatesEnabled()) {
    widget_.setUpdatesEnabled(true);
    widget_.update();
  }
  painted_.start();
}

}  // namespace corvane
