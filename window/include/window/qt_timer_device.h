// QtTimerDevice: the window's supervision timer on a QTimer, each interval
// whole from its arming.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QTimer>

#include "control/operator_surface.h"

namespace corvane {

// The supervision timer over one QTimer; its timeout is bound by the window.
// Each interval is whole from the arming, to the millisecond: the timer is a
// precise one, and a second timer wakes the event loop shortly before the
// deadline. (Linux lets a poll of T sleep up to T/1000 longer: 20 ms late
// on a 20 s watchdog. After the early wake-up the last wait is short, and so
// is its slack.)
class QtTimerDevice final : public TimerDevice {
 public:
  explicit QtTimerDevice(QTimer& timer);

  // Enabling starts a full interval, also on a running timer.
  void SetEnabled(bool enabled) override;
  void SetInterval(int milliseconds) override;

  // The wake-up before the deadline (for tests).
  const QTimer& Approach() const { return approach_; }

 private:
  void ArmApproach();

  QTimer& timer_;
  QTimer approach_;
};

}  // namespace corvane
