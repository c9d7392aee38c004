#include "window/qt_timer_device.h"

#include <QTimer>

namespace corvane {

QtTimerDevice::QtTimerDevice(QTimer& timer) : timer_(timer) { timer_.setSingleShot(false); }

void QtTimerDevice::SetEnabled(bool enabled) {
  if (enabled) {
    timer_.start();
  } else {
    timer_.stop();
  }
}

// A running QTimer restarts with the new interval, so a change also begins a
// full interval.
void QtTimerDevice::SetInterval(int milliseconds) { timer_.setInterval(milliseconds); }

}  // namespace corvane
