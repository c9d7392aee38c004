/*
 * Takes the control through whole programming runs against a fake port, surface and timer, and
 * through the ways they fail. A run needs the order start up, capture, choose an image, start.
 * From then on an Answer with code 4 stands for the target's acknowledgement and brings out the
 * next 24-byte block, while Expire stands for silence and repeats the last record. The memo, the
 * title, the buttons and the sent records show what came of it.
 */
#include "control_fixture.h"

namespace corvane::testing {
namespace {

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Byte i is i * 7 + 3 modulo 256, and as 7 is odd the values repeat only after 256 bytes. The
  // images here have at most 120 bytes, so no two blocks are alike and a block sent twice or out
  // of order shows: the first starts with 3, the second with 24 * 7 + 3 = 171.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

class ProgrammingTest : public ControlTest {};

TEST_F(ProgrammingTest, WholeRunSendsEachBlockAfterTheAckOfTheOneBefore) {
  constexpr int kBlocks = 5;
  const std::string image = Pattern(24 * kBlocks);
  StartUp();
  Capture();
  Choose(WriteImage(image));
  EXPECT_TRUE(surface.Enabled(Control::ProgramTarget));

  control->StartProgramming();
  EXPECT_EQ(surface.memo,
            std::vector<std::string>{"Programming from " + Inspect(*control).SourceFileName()});
  EXPECT_EQ(surface.title, "Corvane");
  EXPECT_TRUE(timer.enabled);
  EXPECT_EQ(timer.interval, 2000);
  EXPECT_EQ(Inspect(*control).SupervisionRole(), Supervision::Retransmission);
  for (Control c : {Control::CaptureTarget, Control::ProgramTarget, Control::EraseAll,
                    Control::EraseData, Control::EraseProgram})
    EXPECT_FALSE(surface.Enabled(c));
  EXPECT_TRUE(surface.Enabled(Control::ResetTarget));

  std::string received;
  for (int n = 1; n <= kBlocks; ++n) {
    // Checked before each answer, so a block sent ahead of its acknowledgement fails here. It has
    // to stop the test, since back() on an empty list is undefined.
    ASSERT_EQ(port.sent.size(), static_cast<std::size_t>(n)) << "one record per acknowledgement";
    const DataRecord record = Decode(port.sent.back());
    EXPECT_EQ(record.seq, n);
    received += record.block;
    Answer(4, 0x4010);
  }
  EXPECT_EQ(port.sent.size(), static_cast<std::size_t>(kBlocks)) << "nothing after the last ack";
  EXPECT_EQ(received, image);
  // The earlier acknowledgements add nothing to the memo; the last one adds a report with the
  // fifth block's number, 0005. Status 4010 is the loader mode bit 4000 plus 0010 for the finished
  // record.
  EXPECT_EQ(surface.memo,
            Join({"Programming from " + Inspect(*control).SourceFileName(), "Programming Complete"},
                 Report("1234", "0005", "4010",
                        {"  in loader mode", "  finished programing current record"})));
  EXPECT_FALSE(control->ImageOpen());
  EXPECT_FALSE(timer.enabled);
  EXPECT_EQ(surface.title, "Corvane");
  EXPECT_TRUE(surface.Enabled(Control::ProgramTarget));
  EXPECT_TRUE(surface.Enabled(Control::CaptureTarget));
  EXPECT_FALSE(surface.Enabled(Control::StopCapture));
}

TEST_F(ProgrammingTest, ShortLastBlockIsPaddedWithErasedBytes) {
  StartUp();
  Capture();
  Choose(WriteImage(std::string(24, '\x11') + std::string(6, '\x22')));
  control->StartProgramming();
  Answer(4, 0x4010);
  ASSERT_EQ(port.sent.size(), 2u);
  EXPECT_EQ(Decode(port.sent[1]).block, std::string(6, '\x22') + std::string(18, '\xFF'));
  Answer(4, 0x4010);
  EXPECT_EQ(surface.memo[1], "Programming Complete");
}

TEST_F(ProgrammingTest, SilenceResendsTheSameBytesNineTimesThenFails) {
  StartUp();
  Capture();
  Choose(WriteImage(Pattern(48)));
  control->StartProgramming();
  const std::string first = port.sent.at(0);
  // The first send and nine repeats make ten. The tenth expiry sends nothing and ends the run,
  // after 10 * 2000 ms of silence.
  for (int i = 1; i <= 9; ++i) {
    Expire();
    ASSERT_EQ(port.sent.size(), static_cast<std::size_t>(i + 1));
    EXPECT_EQ(port.sent.back(), first);
    EXPECT_TRUE(timer.enabled);
    EXPECT_EQ(timer.interval, 2000);
  }
  EXPECT_EQ(surface.memo.size(), 1u);
  Expire();
  EXPECT_EQ(port.sent.size(), 10u) << "a record goes out at most ten times";
  EXPECT_EQ(surface.memo.back(), "FAILED - Comms Timeout Error");
  EXPECT_EQ(surface.memo.size(), 2u) << "no target report after a timeout";
  // The trailing blank belongs to the title after a timeout; a completed or aborted run leaves
  // "Corvane" without it.
  EXPECT_EQ(surface.title, "Corvane ");
  EXPECT_FALSE(timer.enabled);
  EXPECT_FALSE(control->ImageOpen());
  EXPECT_TRUE(surface.Enabled(Control::CaptureTarget));
  EXPECT_TRUE(surface.Enabled(Control::EraseAll));  // last status still said loader mode
}

TEST_F(ProgrammingTest, AcknowledgementBeforeTheTenthSilenceResetsTheCount) {
  StartUp();
  Capture();
  Choose(WriteImage(Pattern(72)));
  control->StartProgramming();
  // Nine silences use up all ten sends of the first record. The acknowledgement then sets the
  // count to zero, so the second record gets nine repeats of its own before its tenth silence
  // fails the run.
  for (int i = 0; i < 9; ++i) Expire();
  Answer(4, 0x4010);
  EXPECT_EQ(Inspect(*control).RetryCount(), 0);
  const std::string second = port.sent.back();
  EXPECT_EQ(Decode(second).seq, 2);
  for (int i = 0; i < 9; ++i) Expire();
  EXPECT_EQ(port.sent.back(), second);
  EXPECT_TRUE(control->ImageOpen());
  EXPECT_EQ(surface.memo.size(), 1u);
  Expire();
  EXPECT_EQ(surface.memo.back(), "FAILED - Comms Timeout Error");
}

TEST_F(ProgrammingTest, ResetDuringARunReplacesTheRecordThatIsRetransmitted) {
  StartUp();
  Capture();
  Choose(WriteImage(Pattern(48)));
  control->StartProgramming();
  control->ResetTarget();
  const std::string reset = port.sent.back();
  // The reset takes the number after the first block's, 0002. Its checksum brings the byte sum to
  // zero modulo 256: 00 + 02 + 01 + 09 = 0C in hex, and 0C + F4 = 100.
  EXPECT_EQ(reset, ":00020109F4\r\n");
  // Silence repeats the latest record, so the reset goes out again and not the unanswered block.
  Expire();
  EXPECT_EQ(port.sent.back(), reset);
}

TEST_F(ProgrammingTest, FileProblemsAtTheStartSendNothing) {
  StartUp();
  Capture();
  const std::string empty = WriteImage("", "empty.cry");
  struct Case {
    std::string path;
    std::vector<std::string> lines;
  };
  const std::string missing = (dir / "missing.cry").string();
  const std::vector<Case> cases{
      {missing, {"File " + missing + " not found", "  No such file or directory"}},
      {"", {"File  not found", "  No such file or directory"}},
      {empty, {"Error accessing file " + empty}},
      // A directory is judged before anything is read.
      {dir.string(), {"Error accessing file " + dir.string(), "  Not a regular file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Forget();
    control->ChooseImage(c.path);
    // A number other than 0 is needed here to show that the start resets it even when the file
    // then fails and nothing is sent.
    Inspect(*control).SetSeqNumber(41);
    control->StartProgramming();
    ExpectStatusLines(surface.memo, c.lines);
    EXPECT_TRUE(port.sent.empty());
    EXPECT_FALSE(timer.enabled);
    EXPECT_FALSE(control->ImageOpen());
    EXPECT_EQ(Inspect(*control).SeqNumber(), 0) << "a start always resets the numbering";
    EXPECT_EQ(surface.title, "Corvane");
  }
}

TEST_F(ProgrammingTest, ReadErrorOfTheFirstBlockIsHandledLikeAnEmptyFile) {
  MemoryImage::Log log;
  // failRead counts from one. The read at the start fails, so there is no block to send and no
  // answer to wait for.
  Make(std::make_unique<MemoryImage>(Pattern(72), log, /*failRead=*/1));
  StartUp();
  Capture();
  Choose("image.cry");
  control->StartProgramming();
  EXPECT_EQ(surface.memo, std::vector<std::string>{"Error accessing file image.cry"});
  EXPECT_TRUE(port.sent.empty());
  EXPECT_FALSE(timer.enabled);
  EXPECT_FALSE(control->ImageOpen());
  EXPECT_FALSE(log.open);
  EXPECT_EQ(surface.title, "Corvane");
}

TEST_F(ProgrammingTest, ReadErrorDuringARunAbortsIt) {
  MemoryImage::Log log;
  // The second read comes with the first acknowledgement, so the start itself succeeds and one
  // block is out before the error.
  Make(std::make_unique<MemoryImage>(Pattern(72), log, /*failRead=*/2));
  StartUp();
  Capture();
  Choose("image.cry");
  control->StartProgramming();
  ASSERT_EQ(port.sent.size(), 1u);
  Answer(4, 0x4010);
  EXPECT_EQ(surface.memo,
            (std::vector<std::string>{"Programming from image.cry",
                                      "Error accessing file image.cry", "  Programming Aborted"}));
  EXPECT_EQ(port.sent.size(), 1u);
  EXPECT_EQ(surface.title, "Corvane");
  EXPECT_FALSE(timer.enabled);
  EXPECT_FALSE(control->ImageOpen());
  EXPECT_FALSE(log.open);
  EXPECT_TRUE(surface.Enabled(Control::ProgramTarget));
}

TEST_F(ProgrammingTest, NewRunDuringARunClosesTheAbandonedImageFirst) {
  MemoryImage::Log log;
  Make(std::make_unique<MemoryImage>(Pattern(72), log));
  StartUp();
  Capture();
  Choose("image.cry");
  control->StartProgramming();
  Answer(4, 0x4010);
  Choose("image.cry");  // re-enables Program PIC during the run
  EXPECT_TRUE(surface.Enabled(Control::ProgramTarget));
  control->StartProgramming();
  EXPECT_EQ(log.opens, 2);
  EXPECT_EQ(log.closes, 1);
  EXPECT_EQ(Decode(port.sent.back()).seq, 1);
  EXPECT_EQ(Decode(port.sent.back()).block, Pattern(24)) << "starts again from the first block";
}

TEST_F(ProgrammingTest, CancelledDialogClearsTheChoiceAndLeavesProgramPic) {
  StartUp();
  Capture();
  Choose("first.cry");
  EXPECT_EQ(surface.Text(Control::ImagePath), "first.cry");
  control->ChooseImage(std::nullopt);
  EXPECT_EQ(surface.Text(Control::ImagePath), "");
  EXPECT_FALSE(Inspect(*control).FileSelected());
  EXPECT_TRUE(surface.Enabled(Control::ProgramTarget));
}

TEST_F(ProgrammingTest, FileChosenBeforeCaptureEnablesProgramPicOnlyInLoaderMode) {
  StartUp();
  Choose("image.cry");
  // No answer has reported loader mode yet, so choosing a file is not enough. The answer that ends
  // the capture takes the earlier choice into account and switches the button on.
  EXPECT_FALSE(surface.Enabled(Control::ProgramTarget));
  control->StartCapture();
  Answer(3, kStatusLoaderMode);
  EXPECT_TRUE(surface.Enabled(Control::ProgramTarget));
}

}  // namespace
}  // namespace corvane::testing
