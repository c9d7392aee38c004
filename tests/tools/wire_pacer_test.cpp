#include "tools/wire_pacer.h"

#include <gtest/gtest.h>

namespace corvane::target {
namespace {

using namespace std::chrono_literals;
using Time = WirePacer::Clock::time_point;

TEST(WirePacer, UnpacedLetsEverythingThrough) {
  WirePacer pacer(0);
  pacer.Begin(Time{});
  EXPECT_FALSE(pacer.Paced());
  EXPECT_GT(pacer.Allowance(Time{}), 1'000'000u);
}

TEST(WirePacer, ABytesCrossesWhenItsTenBitsHaveArrived) {
  WirePacer pacer(10'000);  // 1 ms a byte
  const Time t0 = Time{} + 1s;
  EXPECT_EQ(pacer.Allowance(t0 + 50ms), 0u) << "idle wire carries nothing";
  pacer.Begin(t0);
  EXPECT_EQ(pacer.Allowance(t0), 0u);
  EXPECT_EQ(pacer.Allowance(t0 + 999us), 0u);
  EXPECT_EQ(pacer.Allowance(t0 + 1ms + 1ns), 1u);
  EXPECT_EQ(pacer.Allowance(t0 + 57ms + 1ns), 57u);
  pacer.Consumed(50);
  EXPECT_EQ(pacer.Allowance(t0 + 57ms + 1ns), 7u);
  pacer.Consumed(7);
  const Time next = pacer.NextByteTime();
  EXPECT_GE(next, t0 + 58ms);
  EXPECT_LT(next, t0 + 58ms + 1us);
  EXPECT_EQ(pacer.Allowance(next), 1u);
}

TEST(WirePacer, ContinuingBytesFollowTheLastOneAndIdleTimeGivesNoCredit) {
  WirePacer pacer(10'000);
  const Time t0 = Time{} + 1s;
  pacer.Begin(t0);
  pacer.Consumed(pacer.Allowance(t0 + 10ms + 1ns));  // 10 bytes, the last ends at t0+10ms
  pacer.Idle();
  // Ready again before the last byte's end: the wire carries on from there.
  pacer.Begin(t0 + 5ms);
  EXPECT_EQ(pacer.Allowance(t0 + 11ms + 1ns), 1u);
  pacer.Consumed(1);
  pacer.Idle();
  // Ready again after a quiet second: no burst for the time it sat idle.
  pacer.Begin(t0 + 1s);
  EXPECT_EQ(pacer.Allowance(t0 + 1s), 0u);
  EXPECT_EQ(pacer.Allowance(t0 + 1s + 2ms + 1ns), 2u);
}

TEST(WirePacer, HighSpeedsKeepExactTimeOverLongRuns) {
  WirePacer pacer(115'200);
  const Time t0 = Time{} + 1s;
  pacer.Begin(t0);
  // 11520 bytes a second at 115200 baud.
  EXPECT_EQ(pacer.Allowance(t0 + 10s + 1us), 115'200u);
  EXPECT_EQ(pacer.Allowance(t0 + 10s - 100us), 115'198u);
}

struct GroupCase {
  int baud;
  std::size_t ready;
  std::size_t wakeAfterBytes;  // the group the next wake-up waits for
};

// One wake-up for a group of bytes, at the exact end of its last byte: a whole
// short answer at 1 Mbaud, a few bytes at 115 200, one at a time when slow.
TEST(WirePacer, WakesOnceAGroupAtItsLastBytesEnd) {
  const GroupCase cases[] = {
      {1'000'000, 19, 19}, {1'000'000, 200, 50}, {115'200, 57, 5},
      {115'200, 3, 3},     {9'600, 57, 1},       {1'000'000, 0, 1},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.baud << " baud, " << c.ready << " ready");
    WirePacer pacer(c.baud);
    const Time t0 = Time{} + 1s;
    pacer.Begin(t0);
    const Time wake = pacer.NextGroupTime(c.ready);
    EXPECT_EQ(pacer.Allowance(wake), c.wakeAfterBytes);
    EXPECT_EQ(pacer.Allowance(wake - 2ns), c.wakeAfterBytes - 1);
    pacer.Consumed(c.wakeAfterBytes);
    EXPECT_EQ(pacer.LastByteEnd(), wake);
  }
}

}  // namespace
}  // namespace corvane::target
