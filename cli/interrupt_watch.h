#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace corvane::flash {

// SIGINT and SIGTERM as an event of the program rather than a handler: they
// are blocked in every thread and taken by a thread of their own, which may
// then do what no signal handler may (wake the port's reader). A second
// signal while the first is being dealt with ends the process at once.
class InterruptWatch {
 public:
  // Blocks the signals in the calling thread: construct it before any other
  // thread starts. onInterrupt runs on the watching thread, once.
  explicit InterruptWatch(std::function<void()> onInterrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool Interrupted() const { return interrupted_.load(); }
  const std::atomic<bool>& InterruptedFlag() const { return interrupted_; }
  // Readable once interrupted, for waits that are not in the port.
  int WakeDescriptor() const { return wakeRead_; }

 private:
  void Watch();

  std::function<void()> onInterrupt_;
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> stopping_{false};
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;  // started once the pipe is made
};

}  // namespace corvane::flash
