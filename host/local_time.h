#pragma once

#include <ctime>

namespace corvane {

// The computer's local time, broken down (thread-safe, unlike localtime()).
std::tm LocalTime(std::time_t when);

}  // namespace corvane
