// The local time in ISO 8601, with its offset from UTC, on every system.
#include "host/local_time.h"

#include <cstdio>
#include <cstdlib>

namespace corvane {

std::string IsoLocalTime(std::time_t when) {
  const std::tm local = LocalTime(when);
  const long offset = UtcOffsetSeconds(when, local);
  // The sign is printed separately: -12600 seconds become 210 minutes, then "-03:30".
  const long minutes = std::labs(offset) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

}  // namespace corvane
