// What a front end learns of a run as values: its progress in blocks and how
// it ended, once per run.

#include <functional>

#include "control_fixture.h"

namespace corvane::testing {
namespace {

using Progress = FakeSurface::Progress;

class RunOutcomeTest : public ControlTest {
 protected:
  void Start(std::size_t imageSize) {
    StartUp();
    Capture();
    Choose(WriteImage(std::string(imageSize, '\x5A')));
    // Choosing an image reports 0 of 0, so the list is emptied here and begins with the report
    // made at the start of the run. The outcomes are left alone; tests that call this in a loop
    // clear them themselves.
    surface.progress.clear();
    control->StartProgramming();
  }
};

TEST_F(RunOutcomeTest, ProgressCountsEachAcknowledgedBlockOfTheImage) {
  struct Case {
    std::size_t size;
    std::int64_t blocks;
  };
  // Sizes round up to whole blocks of 24 bytes: 96 bytes are 4 blocks, 101 are 5, and 1 and 24 are
  // one each.
  for (const Case& c : {Case{24 * 4, 4}, Case{24 * 4 + 5, 5}, Case{1, 1}, Case{24, 1}}) {
    SCOPED_TRACE(c.size);
    Start(c.size);
    // The start itself reports 0 of all blocks. The whole list is compared after each
    // acknowledgement, so an extra or a missing report fails at once.
    std::vector<Progress> expected{{0, c.blocks}};
    for (std::int64_t acked = 1; acked <= c.blocks; ++acked) {
      Answer(4, 0x4010);
      expected.push_back({acked, c.blocks});
      EXPECT_EQ(surface.progress, expected);
    }
    EXPECT_EQ(port.sent.size(), static_cast<std::size_t>(c.blocks));
    EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{RunOutcome::Complete});
    // A new choice and Clear Displays empty the bar again.
    control->ChooseImage("other.cry");
    EXPECT_EQ(surface.progress.back(), (Progress{0, 0}));
    surface.progress.clear();
    control->ClearDisplays();
    EXPECT_EQ(surface.progress, (std::vector<Progress>{{0, 0}}));
    surface.outcomes.clear();
  }
}

// The short last block counts as a block, and the run is not complete before
// it is acknowledged; its silence sends it again.
TEST_F(RunOutcomeTest, ShortLastBlockIsSentAfterTheOneBeforeItAndMustBeAcknowledged) {
  // 53 bytes are 24 + 24 + 5, so the third block carries 5 bytes of the image and 19 of 0xFF.
  Start(24 * 2 + 5);
  Answer(4, 0x4010);
  Answer(4, 0x4010);
  ASSERT_EQ(port.sent.size(), 3u);
  const std::string last = port.sent.back();
  EXPECT_EQ(Decode(last).seq, 3);
  EXPECT_EQ(Decode(last).block, std::string(5, '\x5A') + std::string(19, '\xFF'));
  EXPECT_TRUE(surface.outcomes.empty());
  EXPECT_TRUE(control->ImageOpen());
  EXPECT_EQ(surface.progress.back(), (Progress{2, 3}));
  control->SupervisionExpired();
  EXPECT_EQ(port.sent.back(), last);
  EXPECT_TRUE(surface.outcomes.empty());
  Answer(4, 0x4010);
  EXPECT_EQ(surface.progress.back(), (Progress{3, 3}));
  EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{RunOutcome::Complete});
  // Three blocks and one repeat of the last.
  EXPECT_EQ(port.sent.size(), 4u);
}

TEST_F(RunOutcomeTest, EachWayARunEndsIsReportedOnce) {
  struct Case {
    const char* name;
    // Called after Start, when the first block is out; it has to bring the run to its end.
    std::function<void()> end;
    RunOutcome outcome;
  };
  const std::vector<Case> cases{
      {"complete",
       [this] {
         for (int n = 0; n < 3; ++n) Answer(4, 0x4010);
       },
       RunOutcome::Complete},
      {"timeout",
       [this] {
         // The last of these expiries ends the run; the ones before it repeat the first block.
         for (int n = 0; n < kMaxSends; ++n) Expire();
       },
       RunOutcome::TimedOut},
      {"not in loader mode", [this] { Answer(4, 0x1010); }, RunOutcome::TargetError},
      {"programming error",
       [this] {
         // The first block goes through and the second is answered with 4840: loader mode plus the
         // frame length and checksum error bits.
         Answer(4, 0x4010);
         Answer(4, 0x4840);
       },
       RunOutcome::TargetError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(24 * 3);
    c.end();
    EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{c.outcome});
    EXPECT_FALSE(control->ImageOpen());
    // Nothing after the end reports again.
    Answer(4, 0x4010);
    control->SupervisionExpired();
    EXPECT_EQ(surface.outcomes.size(), 1u);
    surface.outcomes.clear();
  }
}

TEST_F(RunOutcomeTest, FileErrorsAreReportedOnce) {
  struct Case {
    const char* name;
    std::string bytes;
    // The number of the read that fails, counted from one; 0 lets them all succeed.
    int failRead;
    const char* path;
    int acks;  // before it ends
  };
  const std::vector<Case> cases{
      {"not found", "abc", 0, "missing.cry", 0},
      {"empty", "", 0, "image.cry", 0},
      {"first read fails", std::string(72, 'x'), 1, "image.cry", 0},
      {"later read fails", std::string(72, 'x'), 3, "image.cry", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryImage::Log log;
    Make(std::make_unique<MemoryImage>(c.bytes, log, c.failRead));
    StartUp();
    Capture();
    Choose(c.path);
    surface.outcomes.clear();
    control->StartProgramming();
    // The third read comes with the second acknowledgement, so the last case needs two answers
    // before it fails. The others fail within StartProgramming and skip this loop.
    for (int n = 0; n < c.acks; ++n) {
      EXPECT_TRUE(surface.outcomes.empty());
      Answer(4, 0x4010);
    }
    EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{RunOutcome::FileError});
    EXPECT_FALSE(log.open);
    EXPECT_FALSE(surface.memo.empty());
    EXPECT_NE(surface.memo.back(), "Programming Complete");
  }
}

TEST_F(RunOutcomeTest, AChangedFileEndsWithAFileError) {
  MemoryImage::Log log;
  Make(std::make_unique<MemoryImage>(std::string(48, 'x'), log));
  StartUp();
  Capture();
  Choose("image.cry");
  control->StartProgramming();
  Answer(4, 0x4010);
  // The change is noticed at the last acknowledgement: both blocks count, so the progress reaches
  // 2 of 2, yet the run ends with a file error in place of completion.
  log.changed = true;
  Answer(4, 0x4010);
  EXPECT_EQ(surface.memo,
            (std::vector<std::string>{"Programming from image.cry",
                                      "Error accessing file image.cry", "  Programming Aborted"}));
  EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{RunOutcome::FileError});
  EXPECT_EQ(surface.progress.back(), (Progress{2, 2}));
}

TEST_F(RunOutcomeTest, NoRunNoOutcome) {
  StartUp();
  control->StartCapture();
  Answer(4, 0x4010);  // stray
  control->Erase(EraseKind::All);
  // 1010 would abort a run, but none is in progress. The expiry that follows belongs to the erase
  // watchdog, so it is not reported as a run's timeout either.
  Answer(4, 0x1010);
  Expire();
  EXPECT_TRUE(surface.outcomes.empty());
  EXPECT_TRUE(surface.progress.empty());
}

}  // namespace
}  // namespace corvane::testing
