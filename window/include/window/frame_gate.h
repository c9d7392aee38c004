#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace corvane {

// The longest a widget that changes with every received line waits before it
// shows the change: one frame of a 60 Hz screen.
inline constexpr std::chrono::milliseconds kLogFrame{16};
inline constexpr int kLogFrameMs = static_cast<int>(kLogFrame.count());

// Lets a widget that changes with every received line repaint at most once a
// frame (kLogFrame), like the logs: the first change after a quiet frame
// paints at once, later ones in the same frame hold the widget's updates back
// until the frame is over. What the widget holds is always current; only its
// painting waits.
class FrameGate {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // atFrameEnd: more to do at each frame's end, after the widget's updates
  // are back on. now: the clock frames are measured on; the steady clock
  // when empty (tests give their own).
  explicit FrameGate(QWidget& widget, std::function<void()> atFrameEnd = {}, Now now = {});
  FrameGate(const FrameGate&) = delete;
  FrameGate& operator=(const FrameGate&) = delete;

  // Before each change of what the widget shows.
  void BeforeChange();
  bool Pending() const { return timer_.isActive(); }
  // How long after the change that held the widget back its frame ends: what
  // the frame's timer was started with.
  std::chrono::milliseconds HeldFor() const { return std::chrono::milliseconds(timer_.interval()); }
  // The frame's end (the timer's expiry, also called directly by tests).
  void Flush();

 private:
  QWidget& widget_;
  std::function<void()> atFrameEnd_;
  Now now_;
  QTimer timer_;
  std::optional<Clock::time_point> painted_;  // when the widget last went out to be painted
};

}  // namespace corvane
