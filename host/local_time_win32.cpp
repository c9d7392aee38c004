// The local time and its offset from UTC on Windows.
#include "host/local_time.h"

namespace corvane {

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

// The local broken-down time read as if it were UTC, less the instant itself.
long UtcOffsetSeconds(std::time_t when, const std::tm& local) {
  std::tm copy = local;
  return static_cast<long>(_mkgmtime(&copy) - when);
}

}  // namespace corvane
