// LocalClock: the time of day that stamps the response log's lines.
#include "host/local_clock.h"

#include <ctime>

#include "host/local_time.h"

namespace corvane {

TimeOfDay LocalClock::Now() const {
  const std::time_t second = std::time(nullptr);
  if (second != second_) {
    const std::tm local = LocalTime(second);
    time_ = TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
    second_ = second;
  }
  return time_;
}

}  // namespace corvane
