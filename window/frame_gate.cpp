// FrameGate: a widget that changes with every received line, painted at most
// once a frame.
#include "window/frame_gate.h"

#include <QWidget>
#include <algorithm>
#include <utility>

namespace corvane {

FrameGate::Group::Group(Now now) : now_(std::move(now)) {
  if (!now_) now_ = [] { return Clock::now(); };
  timer_.setSingleShot(true);
  // A frame is a few milliseconds: a coarse timer could stretch it by one.
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { FrameEnd(); });
}

void FrameGate::Group::Flush() {
  timer_.stop();
  const Clock::time_point now = now_();
  for (FrameGate* gate : gates_) gate->Show(now);
  painted_ = now;
}

// A gate whose widget may be shown within the next half frame goes out now,
// with the others, rather than in a pass of its own; one that may be shown
// only later stays held.
void FrameGate::Group::FrameEnd() {
  const Clock::time_point now = now_();
  for (FrameGate* gate : gates_) {
    if (!gate->held_ || gate->Due() <= now + kLogFrame / 2) gate->Show(now);
  }
  painted_ = now;
  Schedule(now);
}

// The timer for the earliest widget still held, if any.
void FrameGate::Group::Schedule(Clock::time_point now) {
  std::optional<Clock::time_point> next;
  for (const FrameGate* gate : gates_) {
    if (gate->held_) next = next ? std::min(*next, gate->Due()) : gate->Due();
  }
  if (!next) {
    timer_.stop();
    return;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(*next - now, {}));
  frameEnd_ = now + left;
  timer_.start(static_cast<int>(left.count()));
}

FrameGate::FrameGate(QWidget& widget, std::function<void()> atFrameEnd, Now now)
    : widget_(widget),
      atFrameEnd_(std::move(atFrameEnd)),
      own_(std::make_unique<Group>(std::move(now))),
      group_(*own_) {
  group_.gates_.push_back(this);
}

FrameGate::FrameGate(QWidget& widget, Group& group, int frames, std::function<void()> atFrameEnd)
    : widget_(widget),
      atFrameEnd_(std::move(atFrameEnd)),
      group_(group),
      interval_(kLogFrame * std::max(frames, 1)) {
  group_.gates_.push_back(this);
}

FrameGate::~FrameGate() {
  auto& gates = group_.gates_;
  gates.erase(std::remove(gates.begin(), gates.end(), this), gates.end());
}

// A frame after the group last went out, and this gate's interval after its
// widget did.
FrameGate::Clock::time_point FrameGate::Due() const {
  Clock::time_point due{};
  if (group_.painted_) due = *group_.painted_ + kLogFrame;
  if (shown_) due = std::max(due, *shown_ + interval_);
  return due;
}

void FrameGate::BeforeChange() {
  if (held_) return;
  const Clock::time_point now = group_.now_();
  if (!group_.Pending() && now >= Due()) {
    // Qt paints this change on its next pass over the event loop.
    group_.painted_ = shown_ = now;
    return;
  }
  // Updates held back are not lost: enabling them again repaints. The frame
  // ends a frame after the last paint, not a frame after this change.
  widget_.setUpdatesEnabled(false);
  held_ = true;
  group_.Schedule(now);
}

void FrameGate::Show(Clock::time_point now) {
  if (held_) shown_ = now;
  held_ = false;
  if (!widget_.updatesEnabled()) {
    widget_.setUpdatesEnabled(true);
    widget_.update();
  }
  if (atFrameEnd_) atFrameEnd_();
}

}  // namespace corvane
