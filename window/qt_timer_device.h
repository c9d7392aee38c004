#pragma once

#include "control/operator_surface.h"

class QTimer;

namespace corvane {

// The supervision timer over one QTimer; its timeout is bound by the window.
class QtTimerDevice final : public TimerDevice {
 public:
  explicit QtTimerDevice(QTimer& timer);

  // Enabling starts a full interval, also on a running timer.
  void SetEnabled(bool enabled) override;
  void SetInterval(int milliseconds) override;

 private:
  QTimer& timer_;
};

}  // namespace corvane
