// WindowHandOff: the receive thread's lines onto the window thread, each
// handled there before the thread reads on.
#include "window/window_hand_off.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace corvane {

WindowHandOff::WindowHandOff(QObject& context, Handler handler, StillWanted stillWanted)
    : context_(context), handler_(std::move(handler)), stillWanted_(std::move(stillWanted)) {}

WindowHandOff::~WindowHandOff() { Cancel(); }

void WindowHandOff::Deliver(const std::string& line) { Deliver(std::vector<std::string>{line}); }

void WindowHandOff::Deliver(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  // Queuing onto our own thread and waiting would never return.
  if (QThread::currentThread() == context_.thread()) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (Cancelled() || (stillWanted_ && !stillWanted_())) break;
      handler_(lines[i]);
    }
    return;
  }
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    ++state_->waiting;
  }
  // The queued call holds the state and its own copy of the lines, not this
  // object: after Cancel() it may still run (or be dropped with the context)
  // and must then do nothing.
  std::shared_ptr<State> state = state_;
  Handler* handler = &handler_;
  StillWanted* stillWanted = &stillWanted_;
  QMetaObject::invokeMethod(
      &context_,
      [state, done, handler, stillWanted, batch = lines] {
        for (std::size_t i = 0; i < batch.size(); ++i) {
          {
            std::lock_guard lock(state->mutex);
            if (state->cancelled) return;
          }
          // Cancel() runs on this same thread, so it cannot interleave with
          // the handler: the handler (and this object) are alive for the
          // whole call.
          if (*stillWanted && !(*stillWanted)()) break;
          try {
            (*handler)(batch[i]);
          } catch (...) {
            // The window's handler reports its own failures; nothing may
            // escape into the event loop, and the waiter must be released.
          }
        }
        {
          std::lock_guard lock(state->mutex);
          *done = true;
        }
        state->handled.notify_all();
      },
      Qt::QueuedConnection);

  std::unique_lock lock(state_->mutex);
  state_->handled.wait(lock, [&] { return *done || state_->cancelled; });
  --state_->waiting;
}

void WindowHandOff::Cancel() {
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
  }
  state_->handled.notify_all();
}

bool WindowHandOff::Cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

int WindowHandOff::Waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting;
}

}  // namespace corvane
