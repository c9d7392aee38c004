#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <functional>

class QWidget;

namespace corvane {

// The longest a widget that changes with every received line waits before it
// shows the change: one frame of a 60 Hz screen.
inline constexpr int kLogFrameMs = 16;

// Lets a widget that changes with every received line repaint at most once a
// frame (kLogFrameMs), like the logs: the first change after a quiet frame
// paints at once, later ones in the same frame hold the widget's updates back
// until the frame is over. What the widget holds is always current; only its
// painting waits.
class FrameGate {
 public:
  // atFrameEnd: more to do at each frame's end, after the widget's updates
  // are back on.
  explicit FrameGate(QWidget& widget, std::function<void()> atFrameEnd = {});
  FrameGate(const FrameGate&) = delete;
  FrameGate& operator=(const FrameGate&) = delete;

  // Before each change of what the widget shows.
  void BeforeChange();
  bool Pending() const { return timer_.isActive(); }
  // The frame's end (the timer's expiry, also called directly by tests).
  void Flush();

 private:
  QWidget& widget_;
  std::function<void()> atFrameEnd_;
  QTimer timer_;
  QElapsedTimer painted_;  // when the widget last went out to be painted
};

}  // namespace corvane
