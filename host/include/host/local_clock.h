// LocalClock: the time of day that stamps the response log's lines.
#pragma once

#ifndef CORVANE_MAY_USE_HOST
#error "host/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdint>

#include "control/operator_surface.h"

namespace corvane {

// The computer's local time of day, for the response log's time stamps.
// Used on one thread only.
class LocalClock final : public Clock {
 public:
  TimeOfDay Now() const override;

 private:
  // Finding the local time reads the time zone anew on every call; lines
  // stamped in the same second share one answer.
  mutable std::int64_t second_ = -1;
  mutable TimeOfDay time_{};
};

}  // namespace corvane
