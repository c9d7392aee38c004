// A run's progress in the figures both front ends show: blocks, rate, time left.
#include "control/progress_figures.h"

#include <cmath>

#include "protocol/outgoing_records.h"

namespace corvane {

ProgressFigures RunFigures(std::int64_t done, std::int64_t total,
                           std::chrono::steady_clock::duration elapsed) {
  ProgressFigures figures{done, total, 0, std::nullopt};
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (done <= 0 || seconds <= 0) return figures;
  figures.bytesPerSecond = static_cast<double>(done) * kBlockSize / seconds;
  // With 4 of 10 blocks done in 2 s, the rest takes 2 / 4 * 6 = 3 s. A total below done gives no
  // estimate.
  if (total >= done) {
    const double rest = seconds / static_cast<double>(done) * static_cast<double>(total - done);
    figures.secondsLeft = static_cast<std::int64_t>(std::llround(rest));
  }
  return figures;
}

}  // namespace corvane
