// The engine: the port, the handlers, the supervision timer and the image
// file on the one thread that runs its loop, for every front end.
#pragma once

#ifndef CORVANE_MAY_USE_HOST
#error "host/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "control/image_file.h"
#include "control/operator_surface.h"
#include "control/target_control.h"
#include "host/deadline_timer.h"
#include "host/local_clock.h"
#include "host/serial_port_link.h"
#include "serial/serial_port.h"

namespace corvane {

// How long the loop waits, in milliseconds, for a time until (-1: no time),
// rounded up so that a wait never ends just before it. A long wait stops short
// of its time by more than the slack the system allows a wait (a thousandth
// of it): the last, short wait then ends on time, to the millisecond, even
// 20 s ahead.
int WaitMilliseconds(std::optional<SteadyClock::time_point> until, SteadyClock::time_point now);

// What a front end adds to the engine's loop; each is optional.
struct EngineHooks {
  // Asked at each pass: true ends RunUntil with Interrupted.
  std::function<bool()> interrupted;
  // Called at each pass with the time; returns a time of the front end's
  // own to be woken at (a progress row), if any.
  std::function<std::optional<SteadyClock::time_point>(SteadyClock::time_point now)> tick;
  // After each received line has been handled.
  std::function<void()> lineHandled;
  // Before the handlers are told that the port's device has gone.
  std::function<void()> vanished;
  // Each time the loop is about to wait, after the records of the pass
  // have gone out (a face is told then that there is something to show).
  std::function<void()> beforeWait;
  // When the port can give nothing (closed, failed): sleeps until then.
  // RunUntil then ends as Due when nothing is due. Without it the loop
  // waits for a posted command or the next deadline, for ever if need be.
  std::function<void(SteadyClock::time_point until)> sleepUntil;
  // A handler's failure becomes one "ERROR - " status line instead of
  // leaving RunUntil (the window; corvane-flash ends its session with it).
  bool reportFailures = false;
};

// Owns TargetControl with its link to the port, its timer as a deadline and
// its clock. One thread runs RunUntil: it reads lines from the port and hands
// them to the handlers, calls the timer's handler when its deadline passes,
// and runs the commands other threads post, in the order posted. A post wakes
// the port's reader, so a command never waits for a line or a deadline. All
// state of the handlers is touched on that thread only; only Post and the
// waits for tests may be called from others.
class Engine {
 public:
  using TimePoint = SteadyClock::time_point;
  using Command = std::function<void(TargetControl&)>;
  enum class Wait { Done, Due, Interrupted };

  using Hooks = EngineHooks;

  Engine(OperatorSurface& surface, SerialPort& port, std::unique_ptr<ImageFile> image,
         Hooks hooks = {});
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The loop's thread only.
  TargetControl& Control() { return control_; }
  const TargetControl& Control() const { return control_; }
  SerialPort& Port() { return port_; }
  const DeadlineTimer& Timer() const { return timer_; }
  // Nothing supervised any more: the loop's thread, or any once the loop has
  // ended for good (a window closed).
  void StopTimer() { timer_.SetEnabled(false); }

  // Runs posted commands, lines and expiries until done() holds after one of
  // them, until passes, or the interrupted hook says so.
  Wait RunUntil(const std::function<bool()>& done, std::optional<TimePoint> until);

  // Any thread. The command runs on the loop's thread at its next pass; the
  // number returned is the command's place in the order.
  std::uint64_t Post(Command command);
  // Any thread (tests, start-up): true once every command up to ticket has
  // run, false after limit.
  bool WaitUntilRan(std::uint64_t ticket, std::chrono::milliseconds limit) const;
  // Any thread (tests): true once the loop waits with no command left to
  // run, false after limit.
  bool WaitUntilIdle(std::chrono::milliseconds limit) const;

 private:
  // Runs what has been posted; false when there was nothing.
  bool RunPosted();
  // Marks the loop as waiting, unless a command has been posted meanwhile.
  bool EnterWait();
  void LeaveWait();
  // Waits for a post or the time, the port having nothing to give.
  void SleepForPost(std::optional<TimePoint> until);
  template <typename Handler>
  void Guarded(const Handler& handler);

  OperatorSurface& surface_;
  SerialPort& port_;
  Hooks hooks_;
  SerialPortLink link_;
  DeadlineTimer timer_;
  LocalClock clock_;
  TargetControl control_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;  // a post, a command run, the loop waiting
  std::deque<Command> posted_;
  std::uint64_t postedCount_ = 0;
  std::uint64_t ranCount_ = 0;
  bool waiting_ = false;
  mutable int watchers_ = 0;  // threads in WaitUntil...: the loop tells them of each change
};

}  // namespace corvane
