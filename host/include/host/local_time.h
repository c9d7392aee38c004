#pragma once

#ifndef CORVANE_MAY_USE_HOST
#error "host/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <ctime>

namespace corvane {

// The computer's local time, broken down (thread-safe, unlike localtime()).
std::tm LocalTime(std::time_t when);

}  // namespace corvane
