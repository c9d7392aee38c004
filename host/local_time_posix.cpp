// The local time and its offset from UTC on POSIX.
#include "host/local_time.h"

namespace corvane {

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

long UtcOffsetSeconds(std::time_t, const std::tm& local) { return local.tm_gmtoff; }

}  // namespace corvane
