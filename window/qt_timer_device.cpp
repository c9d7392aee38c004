// QtTimerDevice: the window's supervision timer on a QTimer, each interval
// whole from its arming.
#include "window/qt_timer_device.h"

#include <algorithm>

namespace corvane {

namespace {

// How long before the deadline the loop is woken: more than the slack the
// wait up to that point may take (a thousandth of it), with room to spare.
int ApproachLeadMs(int intervalMs) { return intervalMs / 100 + 5; }

}  // namespace

// Qt's default coarse timer may fire up to 5 % early or late: 19 s into a
// 20 s erase watchdog. The supervision intervals must be whole from the arming.
QtTimerDevice::QtTimerDevice(QTimer& timer) : timer_(timer) {
  timer_.setSingleShot(false);
  timer_.setTimerType(Qt::PreciseTimer);
  approach_.setSingleShot(true);
  approach_.setTimerType(Qt::PreciseTimer);
  // Nothing to do at the wake-up itself: the loop then waits afresh, briefly.
  QObject::connect(&approach_, &QTimer::timeout, &approach_, [] {});
  // A repeating timer starts its next interval by itself.
  QObject::connect(&timer_, &QTimer::timeout, &approach_, [this] {
    if (timer_.isActive()) ArmApproach();
  });
}

void QtTimerDevice::SetEnabled(bool enabled) {
  if (enabled) {
    timer_.start();
    ArmApproach();
  } else {
    timer_.stop();
    approach_.stop();
  }
}

// A running QTimer restarts with the new interval, so a change also begins a
// full interval.
void QtTimerDevice::SetInterval(int milliseconds) {
  timer_.setInterval(milliseconds);
  if (timer_.isActive()) ArmApproach();
}

void QtTimerDevice::ArmApproach() {
  const int interval = timer_.interval();
  approach_.start(std::max(0, interval - ApproachLeadMs(interval)));
}

}  // namespace corvane
