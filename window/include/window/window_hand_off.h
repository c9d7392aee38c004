// WindowHandOff: the receive thread's lines onto the window thread, each
// handled there before the thread reads on.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QObject;

namespace corvane {

// The receive thread's way onto the window thread: Deliver() queues the line
// (or the lines that arrived together, handled one after the other in one
// queued call) to the window thread's event loop and blocks until they have
// been handled there. Cancel() releases every waiting Deliver() at once and makes every
// later one return without handling, so the window can join the receive
// thread without waiting for an event loop that no longer runs.
class WindowHandOff {
 public:
  using Handler = std::function<void(const std::string& line)>;

  // Asked on the window thread before each line of a batch, the first too:
  // false drops the rest of the batch (their port has been closed since they
  // were read, which would have discarded them).
  using StillWanted = std::function<bool()>;

  // handler runs on context's thread; context must outlive the last Deliver().
  WindowHandOff(QObject& context, Handler handler, StillWanted stillWanted = {});
  ~WindowHandOff();
  WindowHandOff(const WindowHandOff&) = delete;
  WindowHandOff& operator=(const WindowHandOff&) = delete;

  // Receive thread: returns once the line has been handled or the hand-off
  // was cancelled.
  void Deliver(const std::string& line);
  void Deliver(const std::vector<std::string>& lines);
  // Window thread.
  void Cancel();
  bool Cancelled() const;
  // Deliver() calls waiting for the window thread: for tests and shutdown.
  int Waiting() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable handled;
    bool cancelled = false;
    int waiting = 0;
  };

  QObject& context_;
  Handler handler_;
  StillWanted stillWanted_;
  // Shared with the queued calls, which may outlive this object.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace corvane
