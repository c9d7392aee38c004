// A run's progress in the figures both front ends show: blocks, rate, time left.
#pragma once

#ifndef CORVANE_MAY_USE_CONTROL
#error "control/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <chrono>
#include <cstdint>
#include <optional>

namespace corvane {

// How far a run is, in the figures both front ends show: the window's bar and
// the terminal's progress line reckon them the same way, here.
struct ProgressFigures {
  std::int64_t done = 0;      // blocks acknowledged
  std::int64_t total = 0;     // blocks in the image
  double bytesPerSecond = 0;  // over the whole run so far; 0 until a block is done
  // What the rest takes at that rate, to the nearest second; nothing until
  // the rate is known.
  std::optional<std::int64_t> secondsLeft;
};

// done of total blocks acknowledged, elapsed since the run's first block
// went out. The rate is that of the whole run, so one slow answer moves it a
// little and the time left stays steady.
ProgressFigures RunFigures(std::int64_t done, std::int64_t total,
                           std::chrono::steady_clock::duration elapsed);

}  // namespace corvane
