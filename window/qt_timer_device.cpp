#include "window/qt_timer_device.h"

#include <QTimer>

namespace corvane {

// Qt's default coarse timer may fire up to 5 % early or late: 19 s into a
// 20 s erase watchdog. The supervision intervals must be whole from the arming.
QtTimerDevice::QtTimerDevice(QTimer& timer) : timer_(timer) {
  timer_.setSingleShot(false);
  timer_.setTimerType(Qt::PreciseTimer);
}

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
