// A run never waits without its supervision: whatever takes the one timer
// from a run (an answer to another command, a capture or an erase started
// during it) ends the run at once, with the same closing lines; and Stop
// Capture only ever stops a capture.

#include <functional>

#include "control_fixture.h"

namespace corvane::testing {
namespace {

class LostSupervisionTest : public ControlTest {
 protected:
  // A run of three blocks, its first acknowledged.
  void StartRun() {
    StartUp();
    Capture();
    Choose(WriteImage(std::string(24 * 3, 'r')));
    control->StartProgramming();
    Answer(4, 0x4010);
    ASSERT_TRUE(control->ImageOpen());
    ASSERT_EQ(port.sent.size(), 2u);
    Forget();
    surface.outcomes.clear();
    surface.progress.clear();
  }
};

struct Cause {
  const char* name;
  int code;                        // the answer that ends the run; 0: an operator action
  const char* line;                // the answer's own status line
  void (*action)(TargetControl&);  // the action, when code is 0
  int sentByAction;                // records the action itself sends
  bool timerAfterwards;            // the action's own supervision runs on
};

void PrintTo(const Cause& c, std::ostream* os) { *os << c.name; }

class EndsTheRun : public LostSupervisionTest, public ::testing::WithParamInterface<Cause> {};

TEST_P(EndsTheRun, WithTheSameClosingLinesAndNoRecordAfterwards) {
  const Cause& c = GetParam();
  StartRun();
  std::vector<std::string> expected;
  if (c.code != 0) {
    Answer(c.code, kStatusLoaderMode);
    // The answer carries the number of the record sent last, block 2.
    expected = Join({c.line, "  Programming Aborted"},
                    Report("1234", "0002", "4000", {"  in loader mode"}));
  } else {
    c.action(*control);
    expected = {"  Programming Aborted"};
  }
  EXPECT_EQ(surface.memo, expected);
  EXPECT_EQ(surface.title, kTitle);
  EXPECT_FALSE(control->ImageOpen());
  EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{RunOutcome::Aborted});
  EXPECT_EQ(port.sent.size(), static_cast<std::size_t>(c.sentByAction));
  EXPECT_EQ(timer.enabled, c.timerAfterwards);
  // FinishProgramming has given the controls back from the status.
  if (c.code != 0) {
    EXPECT_TRUE(surface.Enabled(Control::CaptureTarget));
    EXPECT_TRUE(surface.Enabled(Control::ProgramTarget));
  }

  // An acknowledgement after the end is a stray one; a late expiry of the
  // run's timer sends no block again.
  Forget();
  Answer(4, 0x4010);
  for (const std::string& record : port.sent) EXPECT_NE(record.front(), '*') << record;
  if (!timer.enabled) {
    control->SupervisionExpired();
    EXPECT_TRUE(port.sent.empty());
  }
  EXPECT_EQ(surface.outcomes.size(), 1u);
  EXPECT_FALSE(control->ImageOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, EndsTheRun,
    ::testing::Values(
        Cause{"TransparentMode", 1, "Device in Transparent Mode", nullptr, 0, false},
        Cause{"LoaderMode", 3, "Device in Loader Mode", nullptr, 0, false},
        Cause{"Erased", 6, "Device Erased", nullptr, 0, false},
        Cause{"ProgramErased", 7, "PGM Memory Only Erased", nullptr, 0, false},
        Cause{"DataErased", 8, "EEPROM Erased", nullptr, 0, false},
        Cause{"Reset", 9, "Device Reset", nullptr, 0, false},
        // The capture and the erase then go on as usual, with the timer.
        Cause{"CaptureTarget", 0, nullptr, [](TargetControl& t) { t.StartCapture(); }, 1, true},
        Cause{"Erase", 0, nullptr, [](TargetControl& t) { t.Erase(EraseKind::All); }, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The case seen: Reset Target during a run, answered with "Device Reset".
TEST_F(LostSupervisionTest, ResetTargetAnsweredDuringARunEndsIt) {
  StartRun();
  control->ResetTarget();
  EXPECT_TRUE(control->ImageOpen()) << "sent, unanswered: the run still waits for it";
  Answer(9, kStatusLoaderMode);
  EXPECT_FALSE(control->ImageOpen());
  ASSERT_GE(surface.memo.size(), 2u);
  EXPECT_EQ(surface.memo[0], "Device Reset");
  EXPECT_EQ(surface.memo[1], "  Programming Aborted");
  EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{RunOutcome::Aborted});
}

// A code-2 answer leaves the run's timer alone but enables Capture Target;
// pressing it then ends the run before the capture starts.
TEST_F(LostSupervisionTest, CaptureAfterACodeTwoAnswerEndsTheRunFirst) {
  StartRun();
  Answer(2, kStatusLoaderMode);
  EXPECT_TRUE(control->ImageOpen());
  EXPECT_EQ(Inspect(*control).SupervisionRole(), Supervision::Retransmission);
  ASSERT_TRUE(surface.Enabled(Control::CaptureTarget));
  Forget();
  control->StartCapture();
  EXPECT_EQ(surface.memo, std::vector<std::string>{"  Programming Aborted"});
  EXPECT_FALSE(control->ImageOpen());
  EXPECT_EQ(Inspect(*control).SupervisionRole(), Supervision::CaptureRepeat);
  EXPECT_TRUE(surface.Enabled(Control::StopCapture));
  ASSERT_EQ(port.sent.size(), 1u);
  EXPECT_EQ(port.sent[0].front(), ':');
  Expire();
  EXPECT_EQ(port.sent.size(), 2u) << "the capture goes on as usual";
}

// What a run's end through its own paths (complete, aborted by the target,
// timed out) already did stays as it was: those are no lost supervision.
TEST_F(LostSupervisionTest, ARunsOwnEndIsNotAnAbort) {
  StartRun();
  Answer(4, 0x4010);
  Answer(4, 0x4010);
  EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{RunOutcome::Complete});
  EXPECT_EQ(std::count(surface.memo.begin(), surface.memo.end(), "  Programming Aborted"), 0);
}

// Program PIC pressed again during a run abandons the run: it ends as an
// abort before the new one starts, so each run is reported once.
TEST_F(LostSupervisionTest, ANewRunEndsTheOneInProgress) {
  StartRun();
  control->StartProgramming();
  EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{RunOutcome::Aborted});
  EXPECT_TRUE(control->ImageOpen());
  ASSERT_EQ(port.sent.size(), 1u);
  EXPECT_EQ(Decode(port.sent[0]).seq, 1);
}

// Stop Capture is disabled whenever a run or an erase takes the timer from a
// capture, and pressed anyway it never stops their supervision.
TEST_F(LostSupervisionTest, StopCaptureOnlyEverStopsACapture) {
  struct Case {
    const char* name;
    std::function<void()> takeTimer;
    Supervision handler;
  };
  const std::string image = WriteImage(std::string(48, 'x'));
  const std::vector<Case> cases{
      {"program", [&] { control->StartProgramming(); }, Supervision::Retransmission},
      {"erase", [&] { control->Erase(EraseKind::All); }, Supervision::EraseWatchdog},
      {"erase program", [&] { control->Erase(EraseKind::Program); }, Supervision::EraseWatchdog},
      {"erase data", [&] { control->Erase(EraseKind::Data); }, Supervision::EraseWatchdog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartUp();
    Capture();
    Choose(image);
    control->StartCapture();  // a capture again, in loader mode
    ASSERT_TRUE(surface.Enabled(Control::StopCapture));
    c.takeTimer();
    EXPECT_FALSE(surface.Enabled(Control::StopCapture));
    ASSERT_EQ(Inspect(*control).SupervisionRole(), c.handler);
    ASSERT_TRUE(timer.enabled);
    control->StopCapture();
    EXPECT_TRUE(timer.enabled);
    EXPECT_EQ(Inspect(*control).SupervisionRole(), c.handler);
    EXPECT_TRUE(Inspect(*control).SupervisionArmed());
    control.reset();
    Make(std::make_unique<DiskImageFile>());
    surface = FakeSurface{};
    timer = FakeTimer{};
  }
}

// Capture Target in loader mode, then Erase: the erase owns the timer, and
// its answer (or its watchdog) gives Capture Target back.
TEST_F(LostSupervisionTest, CaptureTargetComesBackAfterAnEraseDuringACapture) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "watchdog");
    StartUp();
    Capture();
    control->StartCapture();
    control->Erase(EraseKind::All);
    EXPECT_FALSE(surface.Enabled(Control::CaptureTarget));
    EXPECT_FALSE(surface.Enabled(Control::StopCapture));
    control->StopCapture();
    EXPECT_EQ(Inspect(*control).SupervisionRole(), Supervision::EraseWatchdog);
    EXPECT_TRUE(timer.enabled);
    if (answered) {
      Answer(6, kStatusLoaderMode);
    } else {
      Expire();
    }
    EXPECT_TRUE(surface.Enabled(Control::CaptureTarget));
    EXPECT_FALSE(timer.enabled);
  }
}

}  // namespace
}  // namespace corvane::testing
