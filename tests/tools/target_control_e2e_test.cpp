// The utility's logic against the simulated target through the real serial
// port: a whole run, and the utility's reaction to each fault the target can
// inject. Timer expiry is a call; every wait is for a condition.

#include <gtest/gtest.h>

#include "harness.h"
#include "tests/support/control_inspector.h"

namespace corvane::testing {
namespace {

// Several summaries below are literal text for six blocks, so changing this number means changing
// them too: the plain run's 9 records are capture, erase, 6 blocks and reset.
constexpr std::size_t kBlocks = 6;
constexpr std::size_t kImageSize = kBlocks * kBlockSize;

// GoogleTest builds a new fixture for each test, so no test starts with bytes received in another.
// An EndToEnd is a local of the test body and is destroyed before image_, so the image outlasts
// the run that uses it.
class TargetControlEndToEnd : public ::testing::Test {
 protected:
  // Captures and erases, ready for Program PIC.
  void Ready(EndToEnd& e2e) {
    // The order matters: capture takes answer 1 and erase answer 2, so a fault set for answer 3
    // hits block 1. A failed ASSERT_ returns only from this helper, not from the test that called
    // it.
    ASSERT_TRUE(e2e.Start()) << ::testing::PrintToString(e2e.surface.memo);
    ASSERT_TRUE(e2e.Capture()) << ::testing::PrintToString(e2e.surface.memo);
    ASSERT_TRUE(e2e.EraseAll()) << ::testing::PrintToString(e2e.surface.memo);
  }
  // Pumps until the run ends; it must end complete.
  void ExpectCompletes(EndToEnd& e2e) {
    ASSERT_TRUE(e2e.PumpUntil([&] { return e2e.RunEnded(); }))
        << ::testing::PrintToString(e2e.surface.memo);
    EXPECT_EQ(e2e.Outcome(), RunOutcome::Complete) << ::testing::PrintToString(e2e.surface.memo);
    EXPECT_TRUE(e2e.surface.MemoHas("Programming Complete"))
        << ::testing::PrintToString(e2e.surface.memo);
    EXPECT_EQ(e2e.surface.title, "Corvane");
  }
  // After a retransmission: the block being sent goes out again.
  void ExpireAndExpectResend(EndToEnd& e2e) {
    const int record = e2e.LastRecordNumber();
    ASSERT_TRUE(e2e.Expire());
    // Exactly 1, so this helper fits only a block that has not been resent yet; by the next block
    // the count must be back at 0.
    EXPECT_EQ(Inspect(e2e.control).RetryCount(), 1);
    EXPECT_EQ(e2e.LastRecordNumber(), record) << "a retransmission keeps the number";
  }

  TempImage image_{kImageSize};
};

TEST_F(TargetControlEndToEnd, CaptureEraseProgramResetWritesTheImage) {
  EndToEnd e2e(image_, {});
  Ready(e2e);
  e2e.StartProgramming();
  EXPECT_TRUE(e2e.surface.MemoHas("Programming from " + image_.path));
  ExpectCompletes(e2e);
  // Blocks are numbered from 1 again after capture and erase, so the sixth and last one is record
  // 6, not 8.
  EXPECT_EQ(e2e.LastRecordNumber(), static_cast<int>(kBlocks));
  EXPECT_TRUE(e2e.surface.Enabled(Control::ProgramTarget));
  ASSERT_TRUE(e2e.Reset());
  EXPECT_EQ(Inspect(e2e.control).TargetStatus(), 0);
  EXPECT_FALSE(e2e.surface.Enabled(Control::EraseAll));
  // Every answer reached the response log, time-stamped; none was rejected.
  EXPECT_EQ(e2e.surface.response.size(), kBlocks + 3);
  // The time is a fixed one, so the text can be compared whole. After the ! come target ID 1234,
  // sequence 0001, code 03, status 4000 and checksum 76: the bytes 12+34+00+01+03+40+00 make 8A,
  // and 8A+76 = 100, whose low byte is zero.
  EXPECT_EQ(e2e.surface.response.front(), "12:34:56 !1234000103400076");
  EXPECT_FALSE(e2e.surface.MemoHasPrefix("Incorrect sequence"));
  EXPECT_EQ(e2e.StopTarget(),
            "corvane-target: 9 records received, 9 answers sent, 0 faults injected, 6 blocks "
            "written");
  EXPECT_EQ(e2e.TargetResult().exitCode, 0);
  EXPECT_EQ(image_.Received(), image_.bytes);
}

TEST_F(TargetControlEndToEnd, TheLinkNameWorksInCommsPort) {
  const std::string link =
      std::filesystem::path(image_.output).replace_filename("corvane-target").string();
  EndToEnd e2e(image_, {"--link", link});
  ASSERT_TRUE(e2e.Start(link)) << ::testing::PrintToString(e2e.surface.memo);
  EXPECT_TRUE(e2e.Capture());
  e2e.StopTarget();
  // is_symlink looks at the link itself; exists would follow it and also be false for a link left
  // dangling after the terminal has gone.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

// A speed the port refuses leaves it closed, as the caption says; the next
// good speed opens it again.
TEST_F(TargetControlEndToEnd, ARefusedSpeedLeavesThePortClosed) {
  EndToEnd e2e(image_, {});
  ASSERT_TRUE(e2e.Start()) << ::testing::PrintToString(e2e.surface.memo);
  const std::string name = Inspect(e2e.control).Settings().name;
  // Speed 0 is the refused value. The port is open at this point and must end up closed, not
  // running on at the old speed.
  e2e.control.ChangePortSettings({name, 0});
  ASSERT_GE(e2e.surface.memo.size(), 2u);
  EXPECT_EQ(e2e.surface.memo[e2e.surface.memo.size() - 2], "Could not open Comm Port " + name);
  EXPECT_EQ(e2e.surface.memo.back(), "  Invalid argument");
  EXPECT_EQ(e2e.surface.Text(Control::Connection), "Connect");
  EXPECT_FALSE(e2e.port.IsOpen());
  // The port is closed now, so the toggle opens it with the settings just given; on an open port
  // it would disconnect.
  e2e.control.SetPortSettings({name, 115200});
  e2e.control.ToggleConnection();
  EXPECT_TRUE(e2e.surface.MemoHas("Port " + name + " open"));
  EXPECT_TRUE(e2e.Capture()) << ::testing::PrintToString(e2e.surface.memo);
}

TEST_F(TargetControlEndToEnd, AShortLastBlockStillArrivesWhole) {
  // Six blocks and 5 bytes take seven records, and the output is seven whole blocks long. Only the
  // part that came from the image is compared, not the filler behind its last 5 bytes.
  TempImage image(kImageSize + 5);
  EndToEnd e2e(image, {});
  Ready(e2e);
  e2e.StartProgramming();
  ExpectCompletes(e2e);
  e2e.StopTarget();
  const std::string received = image.Received();
  ASSERT_EQ(received.size(), kImageSize + kBlockSize);
  EXPECT_EQ(received.substr(0, image.bytes.size()), image.bytes);
}

// Answers: 1 capture, 2 erase, 3 block 1, 4 ...
TEST_F(TargetControlEndToEnd, SilenceIsAnsweredByTheSameRecordAgain) {
  EndToEnd e2e(image_, {"--silent", "3"});
  Ready(e2e);
  e2e.StartProgramming();
  ExpireAndExpectResend(e2e);
  ExpectCompletes(e2e);
  // Capture, erase, six blocks and one resend are 9 records, of which one stays unanswered. The
  // block that came twice is written once, so the count stays at 6.
  EXPECT_EQ(e2e.StopTarget(),
            "corvane-target: 9 records received, 8 answers sent, 1 faults injected, 6 blocks "
            "written");
  EXPECT_EQ(image_.Received(), image_.bytes);
}

TEST_F(TargetControlEndToEnd, SilenceEveryOtherAnswerStillCompletes) {
  EndToEnd e2e(image_, {"--silent-every", "2"});
  // Ready is not used here: its erase would be answer 2 and be silenced. Without it the blocks'
  // first answers are 2, 4, 6 and so on, and the answers to their resends are 3, 5, 7.
  ASSERT_TRUE(e2e.Start());
  ASSERT_TRUE(e2e.Capture());  // answer 1
  e2e.StartProgramming();
  // Every block's first answer is silenced, the answer to its resend is not.
  for (std::size_t block = 1; block <= kBlocks; ++block) {
    SCOPED_TRACE(block);
    ASSERT_EQ(e2e.LastRecordNumber(), static_cast<int>(block));
    ExpireAndExpectResend(e2e);
    // The last block has no successor, so there the end of the run is what ends the wait.
    ASSERT_TRUE(e2e.PumpUntil(
        [&] { return e2e.RunEnded() || e2e.LastRecordNumber() == static_cast<int>(block + 1); }));
  }
  EXPECT_EQ(e2e.Outcome(), RunOutcome::Complete);
  EXPECT_TRUE(e2e.surface.MemoHas("Programming Complete"));
  e2e.StopTarget();
  EXPECT_EQ(image_.Received(), image_.bytes);
}

TEST_F(TargetControlEndToEnd, BadChecksumIsRejectedThenTheRecordIsResent) {
  EndToEnd e2e(image_, {"--bad-checksum", "3"});
  Ready(e2e);
  e2e.StartProgramming();
  // Block 1, target ID 1234, code 4, status 4010; checksum 0x65 sent as 0x66.
  ASSERT_TRUE(e2e.PumpUntilMemo("Response Record Checksum Error --> !1234000104401066"))
      << ::testing::PrintToString(e2e.surface.memo);
  EXPECT_EQ(Inspect(e2e.control).SupervisionRole(), Supervision::Retransmission);
  EXPECT_TRUE(e2e.timer.enabled) << "a rejected record leaves the timer running";
  ExpireAndExpectResend(e2e);
  ExpectCompletes(e2e);
  e2e.StopTarget();
  EXPECT_EQ(image_.Received(), image_.bytes);
}

TEST_F(TargetControlEndToEnd, StaleSequenceIsRejectedThenTheRecordIsResent) {
  EndToEnd e2e(image_, {"--stale-sequence", "4"});
  Ready(e2e);
  e2e.StartProgramming();
  // Answer 4 is block 2's, numbered 1.
  ASSERT_TRUE(e2e.PumpUntilMemo("Incorrect sequence: 0001, expected: 2"))
      << ::testing::PrintToString(e2e.surface.memo);
  ExpireAndExpectResend(e2e);
  ExpectCompletes(e2e);
  e2e.StopTarget();
  EXPECT_EQ(image_.Received(), image_.bytes);
}

TEST_F(TargetControlEndToEnd, StatusBitsOnABlockAbortTheRun) {
  // 0x0840 has two bits set, 0x0800 and 0x0040, and each gives its own line in the memo between
  // the heading and the abort line.
  EndToEnd e2e(image_, {"--block-status", "2:0x0840"});
  Ready(e2e);
  e2e.StartProgramming();
  ASSERT_TRUE(e2e.PumpUntil([&] { return e2e.RunEnded(); }));
  EXPECT_EQ(e2e.Outcome(), RunOutcome::TargetError);
  const auto& memo = e2e.surface.memo;
  const int at = e2e.surface.MemoIndex("ERROR - Error during Programming");
  ASSERT_GE(at, 0) << ::testing::PrintToString(memo);
  ASSERT_GE(memo.size(), static_cast<std::size_t>(at) + 4);
  EXPECT_EQ(memo[static_cast<std::size_t>(at) + 1], "  record frame length error");
  EXPECT_EQ(memo[static_cast<std::size_t>(at) + 2], "  record checksum error");
  EXPECT_EQ(memo[static_cast<std::size_t>(at) + 3], "  Programming Aborted");
  EXPECT_FALSE(e2e.surface.MemoHas("Programming Complete"));
  EXPECT_EQ(e2e.surface.title, "Corvane");
  EXPECT_EQ(e2e.LastRecordNumber(), 2) << "nothing is sent after the aborting answer";
  // Capture, erase and two blocks. The status bits change only the answer: block 2 is counted as
  // written all the same.
  EXPECT_EQ(e2e.StopTarget(),
            "corvane-target: 4 records received, 4 answers sent, 1 faults injected, 2 blocks "
            "written");
}

TEST_F(TargetControlEndToEnd, Code2BeforeCode3KeepsTheCaptureGoing) {
  EndToEnd e2e(image_, {"--code2-first", "1"});
  ASSERT_TRUE(e2e.Start());
  e2e.control.StartCapture();
  ASSERT_TRUE(e2e.PumpUntilMemo("Device program space invalidated"));
  EXPECT_TRUE(e2e.surface.MemoHas("  user code space invalid"));
  // Code 2 is not the end of a capture: the timer must stay on in its repeating role, or no
  // further request would go out.
  EXPECT_EQ(Inspect(e2e.control).SupervisionRole(), Supervision::CaptureRepeat);
  EXPECT_TRUE(e2e.timer.enabled);
  EXPECT_FALSE(e2e.surface.MemoHas("Device in Loader Mode"));
  // The next capture request goes out on the timer and is answered with code 3.
  ASSERT_TRUE(e2e.Expire());
  ASSERT_TRUE(e2e.PumpUntilMemo("Device in Loader Mode"));
  EXPECT_FALSE(e2e.timer.enabled);
  EXPECT_EQ(Inspect(e2e.control).TargetStatus(), 0x4000);
  e2e.StartProgramming();
  ExpectCompletes(e2e);
  e2e.StopTarget();
  EXPECT_EQ(image_.Received(), image_.bytes);
}

TEST_F(TargetControlEndToEnd, GarbageIsShownAsInvalidAndTheRunGoesOn) {
  EndToEnd e2e(image_, {"--garbage", "3"});
  Ready(e2e);
  e2e.StartProgramming();
  // No timer expiry is needed: the garbage is a line of its own, and block 1's real answer is
  // still read and accepted.
  ExpectCompletes(e2e);
  EXPECT_TRUE(e2e.surface.MemoHas("Invalid Record Received ->#~%GARBAGE\u00E9\u00FF%~#"))
      << ::testing::PrintToString(e2e.surface.memo);
  e2e.StopTarget();
  EXPECT_EQ(image_.Received(), image_.bytes);
}

TEST_F(TargetControlEndToEnd, ALongLineWithoutEndSwallowsTheAnswerAndTheRecordIsResent) {
  EndToEnd e2e(image_, {"--long-line", "3"});
  Ready(e2e);
  e2e.StartProgramming();
  // The long line runs into the answer behind it; the port keeps a bounded
  // part of that line, and the answer in it is lost.
  ASSERT_TRUE(e2e.PumpUntilMemoPrefix("Invalid Record Received ->ZZZZ"))
      << ::testing::PrintToString(e2e.surface.memo);
  EXPECT_EQ(e2e.LastRecordNumber(), 1);
  ExpireAndExpectResend(e2e);
  ExpectCompletes(e2e);
  e2e.StopTarget();
  EXPECT_EQ(image_.Received(), image_.bytes);
}

TEST_F(TargetControlEndToEnd, PulledAdapterFailsTheRunAfterTenSilences) {
  EndToEnd e2e(image_, {"--close-after", "2"});
  Ready(e2e);
  e2e.StartProgramming();
  // The adapter goes after block 2 has been answered, so block 3 is sent to nobody and each wait
  // from here on runs out.
  ASSERT_TRUE(e2e.PumpUntil([&] { return e2e.LastRecordNumber() == 3; }));
  // Expiries 1 to 9 each count up and leave the timer running; the tenth finds the retries used up
  // and ends the run instead.
  for (int expiry = 1; expiry <= 9; ++expiry) {
    ASSERT_TRUE(e2e.Expire());
    EXPECT_EQ(Inspect(e2e.control).RetryCount(), expiry);
    EXPECT_TRUE(e2e.timer.enabled);
  }
  EXPECT_FALSE(e2e.surface.MemoHas("FAILED - Comms Timeout Error"));
  ASSERT_TRUE(e2e.Expire());
  EXPECT_TRUE(e2e.surface.MemoHas("FAILED - Comms Timeout Error"));
  EXPECT_EQ(e2e.surface.title, "Corvane ");
  EXPECT_FALSE(e2e.timer.enabled);
  EXPECT_EQ(e2e.Outcome(), RunOutcome::TimedOut);
  EXPECT_EQ(e2e.StopTarget(),
            "corvane-target: 4 records received, 4 answers sent, 1 faults injected, 2 blocks "
            "written");
  EXPECT_EQ(image_.Received(), image_.bytes.substr(0, 2 * kBlockSize));
}

TEST_F(TargetControlEndToEnd, TwoAnswersInOneBurstAreHandledInOrder) {
  EndToEnd e2e(image_, {"--burst", "3"});
  Ready(e2e);
  e2e.StartProgramming();
  // Block 1's answer is held back and goes out with the answer to its resend.
  ExpireAndExpectResend(e2e);
  // The first of the two is accepted and moves the run on to block 2; the second carries number 1
  // as well and is turned away. Block 2 then needs no expiry.
  ASSERT_TRUE(e2e.PumpUntilMemo("Incorrect sequence: 0001, expected: 2"))
      << ::testing::PrintToString(e2e.surface.memo);
  ExpectCompletes(e2e);
  e2e.StopTarget();
  EXPECT_EQ(image_.Received(), image_.bytes);
}

// Faults that change only how the answers travel: the run just completes.
TEST_F(TargetControlEndToEnd, SplitDelayedAndPacedAnswersStillComplete) {
  // An answer is 17 characters with CR LF behind them, 19 bytes, so 19 writes leave one byte each.
  // No fragment may be taken for a record of its own.
  const std::vector<std::vector<std::string>> plans = {
      {"--split", "4"}, {"--split", "19"}, {"--delay", "50"}, {"--baud", "115200"}};
  for (const auto& plan : plans) {
    SCOPED_TRACE(plan.front() + " " + plan.back());
    EndToEnd e2e(image_, plan);
    Ready(e2e);
    e2e.StartProgramming();
    ExpectCompletes(e2e);
    EXPECT_FALSE(e2e.surface.MemoHasPrefix("Invalid Record"));
    EXPECT_FALSE(e2e.surface.MemoHasPrefix("Response record too short"));
    e2e.StopTarget();
    EXPECT_EQ(image_.Received(), image_.bytes);
  }
}

}  // namespace
}  // namespace corvane::testing
