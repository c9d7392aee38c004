// The computer's local time, for the logs' time stamps and the records'
// ISO 8601 times.
#pragma once

#ifndef CORVANE_MAY_USE_HOST
#error "host/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <ctime>
#include <string>

namespace corvane {

// The computer's local time, broken down (thread-safe, unlike localtime()).
std::tm LocalTime(std::time_t when);
// How far that local time is ahead of UTC, in seconds (negative west of Greenwich).
long UtcOffsetSeconds(std::time_t when, const std::tm& local);
// The local time to the second with its offset from UTC, in ISO 8601:
// "2026-12-24T11:30:02+01:00". A record that outlives the day and the
// machine's time zone still names one instant.
std::string IsoLocalTime(std::time_t when);

}  // namespace corvane
