/*
 * Gives the local time of day, converting from epoch seconds again only when the second differs
 * from the last call's.
 */
#include "window/local_clock.h"

#include <QDateTime>
#include <QTime>

namespace corvane {

TimeOfDay LocalClock::Now() const {
  const std::int64_t second = QDateTime::currentSecsSinceEpoch();
  if (second != second_) {
    const QTime now = QDateTime::fromSecsSinceEpoch(second).time();
    time_ = TimeOfDay{now.hour(), now.minute(), now.second()};
    second_ = second;
  }
  return time_;
}

}  // namespace corvane
