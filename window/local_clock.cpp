#include "window/local_clock.h"

#include <QTime>

namespace corvane {

TimeOfDay LocalClock::Now() const {
  const QTime now = QTime::currentTime();
  return TimeOfDay{now.hour(), now.minute(), now.second()};
}

}  // namespace corvane
