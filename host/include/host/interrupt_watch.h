// InterruptWatch: the program's one watcher of the signals that ask it to
// stop, for corvane-flash and the window alike.
#pragma once

#ifndef CORVANE_MAY_USE_HOST
#error "host/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace corvane {

// The program's one watcher of the signals that ask it to stop (SIGINT,
// SIGTERM, SIGHUP; on Windows the console's Ctrl-C, Ctrl-Break and close),
// used by corvane-flash and by the window. They arrive as events of the
// program rather than in a handler: on POSIX they are blocked in every
// thread and taken by a thread of its own, on Windows the console's control
// handler runs on one; either may then do what no signal handler may (wake a
// port's reader, take a lock, post to an event loop).
//
// The first signal runs the reaction given at construction. A second one
// runs the reaction given for it, on a thread of its own (it may wait for
// outputs, and ends the process); a program that gave none, or a third
// signal, ends at once with 128 + the first signal's number.
class InterruptWatch {
 public:
  using Reaction = std::function<void()>;

  // Construct it before any other thread starts (POSIX: so that they inherit
  // the blocked signals). onInterrupt runs once, on the watching thread or on
  // the thread that calls Stop, and must not block: it wakes what waits.
  explicit InterruptWatch(Reaction onInterrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // What a second signal does. From any thread, at any time.
  void OnSignalAgain(Reaction again);

  // From any thread: the work stops as at a signal, for a reason of the
  // program's own (an output that can no longer be written). It counts as no
  // signal: the next signal is still the first.
  void Stop(const std::string& reason);

  bool Interrupted() const { return interrupted_.load(); }
  // What stopped the work first, in the operator's words: the signal
  // ("Interrupted by SIGHUP", "Interrupted by Ctrl-C") or the reason given to
  // Stop; empty while nothing has.
  std::string Cause() const;
  // The first signal's number; 0 while none came.
  int Signal() const { return firstSignal_.load(); }
  // Sleeps until the time (none: without limit) or an interrupt.
  void SleepUntil(std::optional<std::chrono::steady_clock::time_point> until);

  // Called by the platform's watching thread, for each signal taken.
  void Deliver(int signal);

 private:
  // Sets the flag and wakes, once; the cause is kept by whoever came first.
  void Interrupt(const std::string& cause);
  // The platform's name of a signal, for Cause().
  static std::string SignalName(int signal);
  // Only calls that are safe wherever the watching thread may be.
  [[noreturn]] static void EndAtOnce(int status);

  Reaction onInterrupt_;
  std::atomic<bool> interrupted_{false};
  std::atomic<int> signals_{0};
  std::atomic<int> firstSignal_{0};
  mutable std::mutex m_;  // cause_, again_ and the sleepers' wake-up
  std::condition_variable cv_;
  std::string cause_;
  Reaction again_;
  std::thread againThread_;  // runs again_, joined at the end if it returned
#ifndef _WIN32
  std::atomic<bool> stopping_{false};
  std::thread thread_;
#endif
};

}  // namespace corvane
