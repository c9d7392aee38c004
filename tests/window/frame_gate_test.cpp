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

// The widgets of one window share their frames: whatever each holds back goes
// out at one frame end, in one pass, never in a pass of its own.
class FrameGroupTest : public ::testing::Test {
 protected:
  // Both widgets change every `every` from 0 on until `until`; the frame's
  // timer "expires" (a direct FrameEnd) whenever its time has come by the
  // next change. Counts each widget's paints and the passes: the distinct
  // moments anything went out to be painted.
  struct Counts {
    int log = 0;
    int bar = 0;
    int passes = 0;
    int barAlone = 0;  // passes that showed the bar without the log
  };
  Counts Run(std::chrono::milliseconds every, std::chrono::milliseconds until) {
    Counts counts;
    const auto expireUpTo = [&](FrameGate::Clock::time_point t) {
      while (group.Pending() && group.FrameEndAt() <= t) {
        now = group.FrameEndAt();
        const bool logHeld = log.Pending();
        const bool barHeld = bar.Pending();
        group.FrameEnd();
        const bool logShown = logHeld && !log.Pending();
        const bool barShown = barHeld && !bar.Pending();
        counts.log += logShown ? 1 : 0;
        counts.bar += barShown ? 1 : 0;
        counts.passes += logShown || barShown ? 1 : 0;
        // At the stream's end the bar's last change may go out alone.
        if (now <= start + until) counts.barAlone += barShown && !logShown ? 1 : 0;
      }
    };
    for (auto at = 0ms; at <= until; at += every) {
      expireUpTo(start + at);
      now = start + at;
      bool passNow = false;
      for (const auto& [gate, count] :
           {std::pair{&log, &counts.log}, std::pair{&bar, &counts.bar}}) {
        const bool before = gate->Pending();
        gate->BeforeChange();
        if (!before && !gate->Pending()) {
          ++*count;  // painted on the next pass
          passNow = true;
        }
      }
      counts.passes += passNow ? 1 : 0;
    }
    expireUpTo(start + until + 1s);
    return counts;
  }

  QWidget logWidget;
  QWidget barWidget;
  const FrameGate::Clock::time_point start = FrameGate::Clock::now();
  FrameGate::Clock::time_point now = start;
  FrameGate::Group group{[this] { return now; }};
  FrameGate log{logWidget, group};
  FrameGate bar{barWidget, group, 4};
};

TEST_F(FrameGroupTest, AChangeInAFrameThatAnotherWidgetPaintedIsHeldToItsEnd) {
  log.BeforeChange();
  EXPECT_FALSE(log.Pending());
  now = start + 5ms;
  bar.BeforeChange();
  ASSERT_TRUE(bar.Pending()) << "the window went out to be painted 5 ms ago";
  EXPECT_FALSE(barWidget.updatesEnabled());
  EXPECT_EQ(group.FrameEndAt(), start + 16ms);
  now = start + 8ms;
  log.BeforeChange();
  EXPECT_TRUE(log.Pending());
  EXPECT_EQ(group.FrameEndAt(), start + 16ms) << "one frame end for both";
  now = start + 16ms;
  group.Flush();
  EXPECT_FALSE(log.Pending());
  EXPECT_FALSE(bar.Pending());
  EXPECT_TRUE(logWidget.updatesEnabled());
  EXPECT_TRUE(barWidget.updatesEnabled());
  EXPECT_FALSE(group.Pending());
}

struct StreamCase {
  const char* what;
  std::chrono::milliseconds every;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.what; }

class FrameGroupStreamTest : public FrameGroupTest,
                             public ::testing::WithParamInterface<StreamCase> {};

// Over 960 ms (60 frames) of changes to both widgets: the log goes out once a
// frame, the bar of four frames every fourth, and always with the log.
TEST_P(FrameGroupStreamTest, OnePassAFrameTheBarEveryFourth) {
  const Counts counts = Run(GetParam().every, 960ms);
  // The first change at once, one a frame, the last change after the stream.
  EXPECT_GE(counts.log, 60);
  EXPECT_LE(counts.log, 62);
  EXPECT_GE(counts.bar, 14);
  EXPECT_LE(counts.bar, 17);
  EXPECT_EQ(counts.barAlone, 0);
  // Only the bar's last change may go out after the log's.
  EXPECT_LE(counts.passes, counts.log + 1);
  EXPECT_FALSE(log.Pending());
  EXPECT_FALSE(bar.Pending()) << "the last change is shown in the end";
}

INSTANTIATE_TEST_SUITE_P(Paces, FrameGroupStreamTest,
                         ::testing::Values(StreamCase{"a block every 130 us", 1ms},
                                           StreamCase{"1 Mbaud", 3ms},
                                           StreamCase{"lines 7 ms apart", 7ms}),
                         [](const auto& info) {
                           return std::to_string(info.param.every.count()) + "ms";
                         });

// A widget of several frames alone, with nothing else changing, is shown on
// its own timer, its interval after it last went out.
TEST_F(FrameGroupTest, TheBarAloneGoesOutEveryFourthFrame) {
  bar.BeforeChange();
  EXPECT_FALSE(bar.Pending());
  now = start + 20ms;
  bar.BeforeChange();
  ASSERT_TRUE(bar.Pending());
  EXPECT_EQ(group.FrameEndAt(), start + 64ms);
  now = start + 64ms;
  group.FrameEnd();
  EXPECT_FALSE(bar.Pending());
  EXPECT_FALSE(group.Pending());
}

// The window's three widgets in one group: the two logs and the bar. Once a
// frame end has sent one of them out to be painted, a change to any other in
// the same frame waits for that frame's end: never a second pass in one frame.
class WindowFramesTest : public ::testing::TestWithParam<const char*> {
 protected:
  FrameGate& Named(std::string_view name) {
    if (name == "Memo1") return memo1;
    if (name == "DataResponse") return dataResponse;
    return bar;
  }

  QWidget memo1Widget, dataResponseWidget, barWidget;
  const FrameGate::Clock::time_point start = FrameGate::Clock::now();
  FrameGate::Clock::time_point now = start;
  FrameGate::Group group{[this] { return now; }};
  FrameGate memo1{memo1Widget, group};
  FrameGate dataResponse{dataResponseWidget, group};
  FrameGate bar{barWidget, group, 4};
};

TEST_P(WindowFramesTest, AChangeAfterAFrameEndWaitsForTheNextOne) {
  const std::string_view other = GetParam();
  // The response log paints at once, then changes again within its frame.
  dataResponse.BeforeChange();
  ASSERT_FALSE(dataResponse.Pending());
  now = start + 4ms;
  dataResponse.BeforeChange();
  ASSERT_TRUE(dataResponse.Pending());
  ASSERT_EQ(group.FrameEndAt(), start + 16ms);
  // Its frame end sends it out: the window's one pass of that frame.
  now = start + 16ms;
  group.FrameEnd();
  ASSERT_FALSE(dataResponse.Pending());
  ASSERT_FALSE(group.Pending());

  now = start + 18ms;
  FrameGate& gate = Named(other);
  gate.BeforeChange();
  EXPECT_TRUE(gate.Pending()) << other << " painted in a second pass of the frame";
  EXPECT_EQ(group.FrameEndAt(), start + 32ms);
  now = start + 32ms;
  group.FrameEnd();
  EXPECT_FALSE(gate.Pending());
}

INSTANTIATE_TEST_SUITE_P(Widgets, WindowFramesTest,
                         ::testing::Values("Memo1", "DataResponse", "ProgressBar1"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace corvane::testing
