// A wait the window restarts, such as the pause after typing in a selector:
// on a QTimer in the program; tests give one on a clock of their own.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QTimer>
#include <chrono>
#include <functional>

namespace corvane {

class PauseTimer {
 public:
  virtual ~PauseTimer() = default;

  // A whole interval from now, also when it is running; once it is over,
  // the expiry runs, once.
  virtual void Start(std::chrono::milliseconds interval) = 0;
  virtual void Stop() = 0;
  virtual bool IsActive() const = 0;

  // What the expiry runs.
  void OnExpiry(std::function<void()> expired) { expired_ = std::move(expired); }

 protected:
  void Expire() {
    if (expired_) expired_();
  }

 private:
  std::function<void()> expired_;
};

// The pause on a single-shot QTimer of the window thread.
class QtPauseTimer final : public PauseTimer {
 public:
  QtPauseTimer();

  void Start(std::chrono::milliseconds interval) override { timer_.start(interval); }
  void Stop() override { timer_.stop(); }
  bool IsActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

}  // namespace corvane
