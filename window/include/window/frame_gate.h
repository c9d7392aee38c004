// FrameGate: a widget that changes with every received line, painted at most
// once a frame.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

  // Gates of one group share their frames: what any of them holds back is
  // shown at one frame end, so that a window with several such widgets goes
  // out to be painted once a frame, in one pass, not once for each.
  class Group {
   public:
    // now: the clock frames are measured on; the steady clock when empty
    // (tests give their own).
    explicit Group(Now now = {});
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    // A frame end is due.
    bool Pending() const { return timer_.isActive(); }
    // How long after the change that held a widget back the next frame end
    // comes: what the frame's timer was started with.
    std::chrono::milliseconds HeldFor() const {
      return std::chrono::milliseconds(timer_.interval());
    }
    // When the frame's timer expires, if it is running.
    Clock::time_point FrameEndAt() const { return frameEnd_; }
    // The timer's expiry (also called directly by tests): shows what is due.
    void FrameEnd();
    // Shows what every gate of the group holds back, now.
    void Flush();

   private:
    friend class FrameGate;
    void Schedule(Clock::time_point now);

    Now now_;
    QTimer timer_;
    std::optional<Clock::time_point> painted_;  // when the group last went out to be painted
    Clock::time_point frameEnd_{};
    std::vector<FrameGate*> gates_;
  };

  // A gate with frames of its own. atFrameEnd: more to do at each frame's
  // end, after the widget's updates are back on.
  explicit FrameGate(QWidget& widget, std::function<void()> atFrameEnd = {}, Now now = {});
  // A gate sharing group's frames that shows its widget at most once every
  // `frames` of them.
  FrameGate(QWidget& widget, Group& group, int frames = 1, std::function<void()> atFrameEnd = {});
  ~FrameGate();
  FrameGate(const FrameGate&) = delete;
  FrameGate& operator=(const FrameGate&) = delete;

  // Before each change of what the widget shows.
  void BeforeChange();
  // This widget's change is held back until a frame's end.
  bool Pending() const { return held_; }
  std::chrono::milliseconds HeldFor() const { return group_.HeldFor(); }
  // Shows what the group holds back, now.
  void Flush() { group_.Flush(); }

 private:
  // When the widget may be shown again.
  Clock::time_point Due() const;
  void Show(Clock::time_point now);

  QWidget& widget_;
  std::function<void()> atFrameEnd_;
  std::unique_ptr<Group> own_;  // when the gate has frames of its own
  Group& group_;
  Clock::duration interval_ = kLogFrame;
  std::optional<Clock::time_point> shown_;  // when the widget last went out to be painted
  bool held_ = false;
};

}  // namespace corvane
