// The window's pauses on Qt's timers.
#include "window/pause_timer.h"

namespace corvane {

QtPauseTimer::QtPauseTimer() {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Expire(); });
}

}  // namespace corvane
