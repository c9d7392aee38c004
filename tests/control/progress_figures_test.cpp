// The one reckoning of a run's progress that the window's bar and the
// terminal's line both show.

#include "control/progress_figures.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(RunFigures, RateOverTheWholeRunAndTimeLeftToTheNearestSecond) {
  struct Case {
    const char* what;
    std::int64_t done, total;
    std::chrono::milliseconds elapsed;
    double bytesPerSecond;
    std::optional<std::int64_t> left;
  };
  const std::vector<Case> cases{
      {"nothing done yet", 0, 100, 5000ms, 0, std::nullopt},
      {"no time yet", 3, 100, 0ms, 0, std::nullopt},
      // 10 blocks in 2 s: 120 B/s; 90 more take 18 s.
      {"steady", 10, 100, 2000ms, 120, 18},
      {"half a second rounds up", 4, 15, 5000ms, 19.2, 14},         // 13.75 s
      {"below half rounds down", 5, 15, 6700ms, 24 * 5 / 6.7, 13},  // 13.4 s
      {"all done", 100, 100, 8000ms, 300, 0},
      // More acknowledged than the image held: no time left to tell.
      {"beyond the image", 12, 10, 1000ms, 288, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgressFigures f = RunFigures(c.done, c.total, c.elapsed);
    EXPECT_EQ(f.done, c.done);
    EXPECT_EQ(f.total, c.total);
    EXPECT_NEAR(f.bytesPerSecond, c.bytesPerSecond, 1e-9);
    EXPECT_EQ(f.secondsLeft, c.left);
  }
}

}  // namespace
}  // namespace corvane
