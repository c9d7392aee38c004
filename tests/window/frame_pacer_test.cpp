// The frame pacer on a clock of the test's own: when its job runs, exactly.

#include "window/frame_pacer.h"

#include "window_testing.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

class FramePacerTest : public ::testing::Test {
 protected:
  int runs = 0;
  const FramePacer::Clock::time_point start = FramePacer::Clock::now();
  FramePacer::Clock::time_point now = start;
  FramePacer pacer{[this] { ++runs; }, [this] { return now; }};
};

// Never within the change: the first one after a quiet frame on the event
// loop's next pass, later ones at the end of that frame, one run for all.
TEST_F(FramePacerTest, RunsAfterTheChangeAtMostOnceAFrame) {
  pacer.Changed();
  EXPECT_EQ(runs, 0);
  ASSERT_TRUE(pacer.Pending());
  EXPECT_EQ(pacer.DueIn(), 0ms);
  pacer.Flush();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(pacer.Pending());

  now = start + 5ms;
  pacer.Changed();
  ASSERT_TRUE(pacer.Pending());
  EXPECT_EQ(pacer.DueIn(), 11ms);
  now = start + 9ms;
  pacer.Changed();
  EXPECT_EQ(pacer.DueIn(), 11ms) << "a change within the frame keeps its end";
  EXPECT_EQ(runs, 1);
  now = start + 16ms;
  pacer.Flush();
  EXPECT_EQ(runs, 2);

  // A quiet frame later: the next pass again.
  now = start + 40ms;
  pacer.Changed();
  EXPECT_EQ(pacer.DueIn(), 0ms);
}

// The timer itself runs the job: the event loop, not the test, ends a frame.
TEST_F(FramePacerTest, TheTimerRunsTheJob) {
  pacer.Changed();
  ASSERT_TRUE(WaitForWindow([&] { return runs == 1; }));
  EXPECT_FALSE(pacer.Pending());
}

}  // namespace
}  // namespace corvane::testing
