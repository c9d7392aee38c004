// The frame gate on a clock of the test's own: exact frame ends, no waiting.

#include "window/frame_gate.h"

#include <QWidget>

#include "window_testing.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

class FrameGateTest : public ::testing::Test {
 protected:
  // Changes at the given times; the frame's timer "expires" (a direct Flush)
  // whenever its frame end has come by the next change. Counts the paints:
  // a change let through at once, or a frame end that shows changes held back.
  int PaintsFor(const std::vector<std::chrono::milliseconds>& changes) {
    int paints = 0;
    bool held = false;
    FrameGate::Clock::time_point frameEnd{};
    for (const auto at : changes) {
      now = start + at;
      if (held && now >= frameEnd) {
        const auto t = now;
        now = frameEnd;
        gate.Flush();
        ++paints;
        now = t;
        held = false;
      }
      const bool pendingBefore = gate.Pending();
      gate.BeforeChange();
      if (!gate.Pending()) {
        ++paints;  // painted at once
      } else if (!pendingBefore) {
        frameEnd = now + gate.HeldFor();
        held = true;
      }
    }
    return paints;
  }

  QWidget widget;
  const FrameGate::Clock::time_point start = FrameGate::Clock::now();
  FrameGate::Clock::time_point now = start;
  FrameGate gate{widget, {}, [this] { return now; }};
};

// A change shortly after a paint is shown at the end of that paint's frame,
// not a whole frame after the change.
TEST_F(FrameGateTest, AChangeSoonAfterAPaintIsShownAtTheEndOfThatFrame) {
  gate.BeforeChange();
  EXPECT_FALSE(gate.Pending()) << "the first change paints at once";
  EXPECT_TRUE(widget.updatesEnabled());
  now = start + 10ms;
  gate.BeforeChange();
  ASSERT_TRUE(gate.Pending());
  EXPECT_FALSE(widget.updatesEnabled());
  EXPECT_EQ(gate.HeldFor(), 6ms);
  now = start + 16ms;
  gate.Flush();
  EXPECT_TRUE(widget.updatesEnabled());
  EXPECT_FALSE(gate.Pending());
  // A whole frame after that paint, a change paints at once again.
  now = start + 32ms;
  gate.BeforeChange();
  EXPECT_FALSE(gate.Pending());
}

TEST_F(FrameGateTest, LinesSixMillisecondsApartPaintOnceAFrame) {
  std::vector<std::chrono::milliseconds> changes;
  for (int i = 0; i <= 160; ++i) changes.push_back(i * 6ms);  // 960 ms: 60 frames
  const int paints = PaintsFor(changes);
  EXPECT_GE(paints, 59);
  EXPECT_LE(paints, 61);
}

TEST_F(FrameGateTest, QuietFramesPaintEachChangeAtOnce) {
  EXPECT_EQ(PaintsFor({0ms, 20ms, 40ms, 100ms}), 4);
  EXPECT_FALSE(gate.Pending());
}

}  // namespace
}  // namespace corvane::testing
