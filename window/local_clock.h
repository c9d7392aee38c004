#pragma once

#include "control/operator_surface.h"

namespace corvane {

// The computer's local time of day.
class LocalClock final : public Clock {
 public:
  TimeOfDay Now() const override;
};

}  // namespace corvane
