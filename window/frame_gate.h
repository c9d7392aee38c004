#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include "window/add_log_line.h"

class QWidget;

namespace corvane {

// Lets a widget that changes with every received line repaint at most once a
// frame (kLogFrameMs), like the logs: the first change after a quiet frame
// paints at once, later ones in the same frame hold the widget's updates back
// until the frame is over. What the widget holds is always current; only its
// painting waits.
class FrameGate {
 public:
  explicit FrameGate(QWidget& widget);
  FrameGate(const FrameGate&) = delete;
  FrameGate& operator=(const FrameGate&) = delete;

  // Before each change of what the widget shows.
  void BeforeChange();
  bool Pending() const { return timer_.isActive(); }
  // The frame's end (the timer's expiry, also called directly by tests).
  void Flush();

 private:
  QWidget& widget_;
  QTimer timer_;
  QElapsedTimer painted_;
};

}  // namespace corvane
