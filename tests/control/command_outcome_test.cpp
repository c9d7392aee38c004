// How each command ended, as the values a front end waits on: it never reads
// the status log or the timer to find out.

#include <functional>

#include "control_fixture.h"

namespace corvane::testing {
namespace {

class CommandOutcomeTest : public ControlTest {
 protected:
  void SetUp() override {
    StartUp();
    Capture();
    surface.captures.clear();
  }
};

struct CaptureCase {
  const char* what;
  std::function<void()> end;
  std::vector<CaptureOutcome> outcomes;
  int status;  // of the last
};

TEST_F(CommandOutcomeTest, ACaptureEndsOnceWithHowItEnded) {
  const std::string image = WriteImage(std::string(48, 'x'));
  Choose(image);
  const std::vector<CaptureCase> cases{
      {"answered in loader mode",
       [this] { Answer(3, kStatusLoaderMode); },
       {CaptureOutcome::Captured},
       kStatusLoaderMode},
      {"answered, not in loader mode",
       [this] { Answer(9, 0x8000); },
       {CaptureOutcome::Answered},
       0x8000},
      // Code 2 leaves the requests going: no end yet; the next answer ends it.
      {"code 2 first",
       [this] {
         Answer(2, 0x2000);
         Expire();
         Answer(3, kStatusLoaderMode);
       },
       {CaptureOutcome::Captured},
       kStatusLoaderMode},
      {"stopped", [this] { control->StopCapture(); }, {CaptureOutcome::Stopped}, 0},
      {"taken by an erase",
       [this] { control->Erase(EraseKind::Data); },
       {CaptureOutcome::TakenOver},
       0},
      {"taken by a run", [this] { control->StartProgramming(); }, {CaptureOutcome::TakenOver}, 0},
      // A stray acknowledgement answers nothing of the capture's.
      {"stray acknowledgement then stopped",
       [this] {
         Answer(4, kStatusLoaderMode);
         control->StopCapture();
       },
       {CaptureOutcome::Stopped},
       0},
  };
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.what);
    control->StartCapture();
    control->StartCapture();  // pressed again: the same capture goes on
    control->SupervisionExpired();
    EXPECT_TRUE(surface.captures.empty());
    c.end();
    ASSERT_EQ(surface.captures.size(), c.outcomes.size());
    EXPECT_EQ(surface.captures.back().outcome, c.outcomes.back());
    EXPECT_EQ(surface.captures.back().status, c.status);
    // Nothing that follows ends it again.
    control->StopCapture();
    EXPECT_EQ(surface.captures.size(), c.outcomes.size());
    surface.captures.clear();
    if (control->ImageOpen()) {
      control->SimulateCapture();
      Answer(4, 0x1010);  // ends the run
    }
    Capture();
    surface.captures.clear();
  }
}

struct EraseCase {
  const char* what;
  EraseKind kind;
  std::function<void()> end;
  EraseOutcome outcome;
  int code;
};

TEST_F(CommandOutcomeTest, AnEraseEndsOnceWithHowItEnded) {
  const std::vector<EraseCase> cases{
      {"its own answer", EraseKind::All, [this] { Answer(6, kStatusLoaderMode); },
       EraseOutcome::Erased, 6},
      {"program memory", EraseKind::Program, [this] { Answer(7, kStatusLoaderMode); },
       EraseOutcome::Erased, 7},
      {"data EEPROM", EraseKind::Data, [this] { Answer(8, kStatusLoaderMode); },
       EraseOutcome::Erased, 8},
      // Only the answer with that erase's code confirms it.
      {"another erase's answer", EraseKind::Program, [this] { Answer(6, kStatusLoaderMode); },
       EraseOutcome::OtherAnswer, 6},
      {"a reset's answer", EraseKind::Data, [this] { Answer(9, 0); }, EraseOutcome::OtherAnswer, 9},
      {"no answer", EraseKind::All, [this] { Expire(); }, EraseOutcome::TimedOut, 0},
      {"taken by a capture", EraseKind::All, [this] { control->StartCapture(); },
       EraseOutcome::TakenOver, 0},
      {"taken by another erase", EraseKind::All, [this] { control->Erase(EraseKind::Data); },
       EraseOutcome::TakenOver, 0},
  };
  for (const EraseCase& c : cases) {
    SCOPED_TRACE(c.what);
    control->Erase(c.kind);
    Answer(2, kStatusLoaderMode);  // code 2 ends no supervision
    EXPECT_TRUE(surface.erases.empty());
    c.end();
    ASSERT_FALSE(surface.erases.empty());
    EXPECT_EQ(surface.erases.front().kind, c.kind);
    EXPECT_EQ(surface.erases.front().outcome, c.outcome);
    EXPECT_EQ(surface.erases.front().code, c.code);
    surface.erases.clear();
    control->StopCapture();
    Capture();
    surface.erases.clear();
    surface.captures.clear();
  }
}

TEST_F(CommandOutcomeTest, AResetIsToldWhenItIsAnswered) {
  control->ResetTarget();
  EXPECT_TRUE(surface.resets.empty()) << "sent, not yet answered";
  Answer(9, 0x8000);
  EXPECT_EQ(surface.resets, std::vector<int>{0x8000});
  // Unanswered, nothing is told.
  control->ResetTarget();
  EXPECT_EQ(surface.resets.size(), 1u);
}

}  // namespace
}  // namespace corvane::testing
