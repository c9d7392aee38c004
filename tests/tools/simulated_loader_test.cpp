/*
 * Feeds records built by the utility's own sender to a simulated loader and checks the answers
 * with the utility's own validator, so both directions of the protocol are held to the program's
 * code. Receive takes raw bytes and returns a list of outputs, each with bytes and delivery
 * details such as a delay or a close. The fixture tests keep one loader through a whole exchange,
 * so mode, memory and counters carry over from step to step and the order of the sends matters.
 * The fault tests build a loader with options for each case and compare what one exchange yields.
 */
#include "tools/simulated_loader.h"

#include <gtest/gtest.h>

#include <numeric>

#include "protocol/response_records.h"
#include "record_builder.h"

namespace corvane::target {
namespace {

using corvane::testing::Block;
using corvane::testing::CommandRecord;
using corvane::testing::DataRecord;
using corvane::testing::PatternBlock;

// Only the bytes survive, in sending order. Tests that care about delays, pieces or closing look
// at the outputs themselves.
std::string Joined(const std::vector<Output>& outputs) {
  std::string all;
  for (const Output& o : outputs) all += o.bytes;
  return all;
}

// The one answer among the outputs, checked by the utility's own validator.
ResponseCheck SingleAnswer(const std::vector<Output>& outputs, std::uint16_t sequence) {
  // An answer is 19 bytes: the "!", four digits of ID, four of number, two of code, four of
  // status, two of checksum, then CR LF. The validator gets the 17 before the line end.
  const std::string all = Joined(outputs);
  EXPECT_EQ(all.size(), 19u) << all;
  // The size guards keep an empty or one-byte result from wrapping the unsigned subtraction;
  // substr would then throw and hide the failed size check above.
  EXPECT_EQ(all.substr(all.size() >= 2 ? all.size() - 2 : 0), "\r\n");
  return ValidateResponse(all.substr(0, all.size() >= 2 ? all.size() - 2 : 0), sequence);
}

// The loader's write callback collects accepted blocks in written_. That is a separate record from
// the loader's program memory: erasing empties the memory but takes nothing back from written_.
class LoaderTest : public ::testing::Test {
 protected:
  LoaderTest()
      : loader_(TargetOptions{}, [this](std::span<const std::uint8_t> b) {
          written_.insert(written_.end(), b.begin(), b.end());
        }) {}

  ResponseCheck Send(const std::string& record, std::uint16_t sequence) {
    return SingleAnswer(loader_.Receive(record), sequence);
  }
  // Command 3 puts the loader into loader mode, without which blocks are refused. A failed ASSERT
  // leaves only this helper, so the calling test still runs on.
  void Capture(std::uint16_t sequence = 1) {
    const ResponseCheck r = Send(CommandRecord(sequence, 3), sequence);
    ASSERT_TRUE(r.accepted) << r.rejection;
    ASSERT_EQ(r.code, 3);
  }

  SimulatedLoader loader_;
  std::vector<std::uint8_t> written_;
};

TEST_F(LoaderTest, AnswersCaptureWithTheWorkedRecord) {
  // The checksum makes the bytes add up to zero modulo 256: 12 + 34 + 00 + 01 + 03 + 40 + 00 is 8A
  // in hex, and 100 - 8A is 76.
  EXPECT_EQ(Joined(loader_.Receive(CommandRecord(1, 3))), "!1234000103400076\r\n");
  EXPECT_TRUE(loader_.InLoaderMode());
}

// A jig's boards: the answer to a reset is marked, a board taken away hears
// nothing, and the next one arrives new.
TEST_F(LoaderTest, TheNextBoardArrivesNewWithItsOwnId) {
  Capture(1);
  ASSERT_EQ(SingleAnswer(loader_.Receive(DataRecord(2, PatternBlock(1))), 2).code, 4);
  std::vector<Output> reset = loader_.Receive(CommandRecord(3, 9));
  ASSERT_FALSE(reset.empty());
  // The mark sits on the last output of the reset's answer. The capture that follows shows that it
  // does not stick to later answers.
  EXPECT_TRUE(reset.back().resetAnswer);
  EXPECT_FALSE(loader_.Receive(CommandRecord(4, 3)).back().resetAnswer);

  loader_.Leave();
  EXPECT_FALSE(loader_.Present());
  EXPECT_TRUE(loader_.Receive(CommandRecord(5, 3)).empty());
  // Read after the unheard record, so the check below shows just that the count runs on across
  // boards and rises by one for the new capture.
  const long long received = loader_.Counters().recordsReceived;

  loader_.Arrive(std::string("5678"));
  EXPECT_TRUE(loader_.Present());
  // Record 4 had captured the previous board again, so a false here means that loader mode did not
  // pass to the new one.
  EXPECT_FALSE(loader_.InLoaderMode());
  EXPECT_TRUE(loader_.ProgramMemory().empty());
  EXPECT_EQ(Joined(loader_.Receive(CommandRecord(1, 3))).substr(0, 5), "!5678");
  EXPECT_EQ(loader_.Counters().recordsReceived, received + 1);
  loader_.Arrive(std::nullopt);
  EXPECT_EQ(loader_.TargetId(), "5678") << "without a new ID the last one stays";
}

// A board that stays but, for a while, answers nothing a capture takes.
TEST_F(LoaderTest, ForAWhileItAnswersNothingACaptureTakes) {
  using Answers = SimulatedLoader::Answers;
  loader_.AnswerWith(Answers::Garbage);
  EXPECT_EQ(Joined(loader_.Receive(CommandRecord(1, 3))), kGarbageLine);
  // Here the answer is well formed and passes as a record, but its code is 2 where a capture
  // expects 3.
  loader_.AnswerWith(Answers::Code2);
  const ResponseCheck code2 = Send(CommandRecord(2, 3), 2);
  EXPECT_EQ(code2.code, 2);
  EXPECT_EQ(code2.status & 0x4000, 0) << "out of loader mode";
  loader_.AnswerWith(Answers::Loader);
  // Switching back to Loader is enough: the next capture succeeds without a new arrival.
  Capture(3);
}

TEST_F(LoaderTest, CommandsAndDataGetTheirCodesStatusAndMemoryEffects) {
  // Not in loader mode yet: a block is refused and not written.
  ResponseCheck r = Send(DataRecord(1, PatternBlock(1)), 1);
  EXPECT_TRUE(r.accepted);
  EXPECT_EQ(r.code, 4);
  // 0x1000 marks the refusal, and the loader bit 0x4000 is absent. The code is 4 for a refused
  // block just as for a written one, so only the status tells them apart.
  EXPECT_EQ(r.status, 0x1000);
  EXPECT_TRUE(written_.empty());

  Capture(2);
  for (int i = 0; i < 3; ++i) {
    const auto seq = static_cast<std::uint16_t>(3 + i);
    r = Send(DataRecord(seq, PatternBlock(i)), seq);
    EXPECT_TRUE(r.accepted) << r.rejection;
    EXPECT_EQ(r.code, 4);
    // 0x4010 is the loader bit 0x4000 plus 0x0010, which comes with an accepted block.
    EXPECT_EQ(r.status, 0x4010);
  }
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < 3; ++i) {
    const Block b = PatternBlock(i);
    expected.insert(expected.end(), b.begin(), b.end());
  }
  EXPECT_EQ(written_, expected);
  EXPECT_EQ(loader_.ProgramMemory(), expected);
  EXPECT_EQ(loader_.Counters().blocksWritten, 3);

  // Erase data: EEPROM only; loader mode kept.
  r = Send(CommandRecord(6, 8), 6);
  EXPECT_EQ(r.code, 8);
  EXPECT_EQ(r.status, 0x4000);
  EXPECT_EQ(loader_.ProgramMemory(), expected);
  EXPECT_EQ(loader_.DataEeprom()[0], 0xFF);

  // Erase program memory only.
  r = Send(CommandRecord(7, 7), 7);
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.status, 0x4000);
  EXPECT_TRUE(loader_.ProgramMemory().empty());

  // Erase all.
  Send(DataRecord(8, PatternBlock(9)), 8);
  r = Send(CommandRecord(9, 6), 9);
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.status, 0x4000);
  // Record 8 put a block back after the previous erase, so there was something for this one to
  // remove.
  EXPECT_TRUE(loader_.ProgramMemory().empty());
  EXPECT_TRUE(loader_.InLoaderMode());

  // Reset leaves loader mode; the output keeps every accepted block.
  r = Send(CommandRecord(10, 9), 10);
  EXPECT_EQ(r.code, 9);
  EXPECT_EQ(r.status, 0x0000);
  EXPECT_FALSE(loader_.InLoaderMode());
  // Three blocks before the erases and one between them make four. The block refused at the start
  // is not among them.
  EXPECT_EQ(written_.size(), 4u * kBlockSize);
  EXPECT_EQ(Send(DataRecord(11, PatternBlock(1)), 11).status, 0x1000);
}

TEST_F(LoaderTest, EraseAllClearsTheDataEepromToo) {
  Capture();
  // The EEPROM starts as zeros, so a change to 0xFF can be told from memory that was never erased.
  // Command 7 must leave the zeros, and command 6 must replace every one.
  EXPECT_EQ(loader_.DataEeprom()[0], 0x00);
  Send(CommandRecord(2, 7), 2);
  EXPECT_EQ(loader_.DataEeprom()[0], 0x00);
  Send(CommandRecord(3, 6), 3);
  for (const std::uint8_t b : loader_.DataEeprom()) ASSERT_EQ(b, 0xFF);
}

TEST_F(LoaderTest, RejectsMalformedRecordsLikeAStrictLoader) {
  Capture();
  const std::string data = DataRecord(2, PatternBlock(3));  // 57 bytes with CR LF
  std::string badChecksum = data;
  // Without CR LF the record has 55 characters, so indexes 53 and 54 hold the checksum. Swapping
  // the digit for a different one guarantees a mismatch whatever the block holds.
  badChecksum[53] = badChecksum[53] == '0' ? '1' : '0';
  std::string lowerHexBad = data;
  lowerHexBad[10] = 'G';
  struct Case {
    const char* name;
    std::string record;
    int status;
    int sequence;
  };
  // Each record breaks one rule. The hand-written ones carry a matching checksum, for example 00 +
  // 02 + 01 + 05 + F8 is 100 in hex, so the checksum is not what gets them refused. The expected
  // status is the loader bit plus one error bit: 0x0040 checksum, 0x0800 length, 0x0200 form,
  // 0x0100 command. Where the number cannot be read, the answer carries 0.
  const Case cases[] = {
      {"bad checksum", badChecksum, 0x4040, 2},
      {"data record one byte short", data.substr(0, 53) + "\r\n", 0x4800, 2},
      {"data record with an extra byte", data.substr(0, 55) + "00\r\n", 0x4800, 2},
      {"command record too long", CommandRecord(2, 3).substr(0, 11) + "00\r\n", 0x4800, 2},
      {"unknown start character", "#00020103FA\r\n", 0x4200, 2},
      {"not hex", lowerHexBad, 0x4200, 2},
      {"no CR before LF", CommandRecord(2, 3).substr(0, 11) + "\n", 0x4200, 2},
      {"unreadable number", "*ZZ" + data.substr(3), 0x4200, 0},
      {"unknown command code", ":00020105F8\r\n", 0x4100, 2},
      {"command record type not 01", ":00020203F9\r\n", 0x4100, 2},
      {"line longer than any record", ":0002" + std::string(300, '0') + "\r\n", 0x4800, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seq = static_cast<std::uint16_t>(c.sequence);
    // One loader takes all the cases in turn, so the 0x4000 in each status also shows that no bad
    // record ends loader mode. Refused commands are answered with code 4 too, not with their own.
    const ResponseCheck r = Send(c.record, seq);
    EXPECT_TRUE(r.accepted) << r.rejection;
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.sequence, c.sequence);
  }
  EXPECT_TRUE(written_.empty());
  // Refused lines count as received: the capture and eleven cases make 12.
  EXPECT_EQ(loader_.Counters().recordsReceived, 1 + static_cast<long long>(std::size(cases)));
}

TEST_F(LoaderTest, OutsideLoaderModeErrorsCarryNoLoaderBit) {
  EXPECT_EQ(Send("?x\r\n", 0).status, 0x0200);
}

TEST_F(LoaderTest, AssemblesRecordsFromAnySplitAndAnswersEachInOrder) {
  const std::string stream =
      "\r\n" + CommandRecord(1, 3) + DataRecord(2, PatternBlock(1)) + "\r\n" + CommandRecord(3, 9);
  std::string answers;
  // One byte per call is the hardest split: every record, and every CR LF pair, is spread over
  // several calls.
  for (const char c : stream) answers += Joined(loader_.Receive(std::string_view(&c, 1)));
  // Three answers of 19 bytes start at 0, 19 and 38. The loose CR LF pairs add nothing.
  ASSERT_EQ(answers.size(), 3u * 19);
  EXPECT_EQ(ValidateResponse(answers.substr(0, 17), 1).code, 3);
  EXPECT_EQ(ValidateResponse(answers.substr(19, 17), 2).status, 0x4010);
  EXPECT_EQ(ValidateResponse(answers.substr(38, 17), 3).code, 9);
  // A CR LF on its own is no record.
  EXPECT_EQ(loader_.Counters().recordsReceived, 3);

  // Two records in one chunk: two answers, in order.
  const std::vector<Output> both = loader_.Receive(CommandRecord(4, 3) + CommandRecord(5, 8));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(ValidateResponse(both[0].bytes.substr(0, 17), 4).code, 3);
  EXPECT_EQ(ValidateResponse(both[1].bytes.substr(0, 17), 5).code, 8);
}

TEST_F(LoaderTest, ARetransmittedBlockIsAnsweredButWrittenOnce) {
  Capture();
  const std::string record = DataRecord(2, PatternBlock(5));
  EXPECT_EQ(Send(record, 2).status, 0x4010);
  EXPECT_EQ(Send(record, 2).status, 0x4010);
  // Both sends got the same status, but the second wrote nothing: a repeat of the record just
  // before is taken as a retransmission after a lost answer.
  EXPECT_EQ(written_.size(), static_cast<std::size_t>(kBlockSize));
  // The same record again after another one is a new block.
  Send(DataRecord(3, PatternBlock(6)), 3);
  Send(record, 2);
  // Records 2, 3 and 2 again make three writes. Only the latest record is compared, so an older
  // one coming back is written anew.
  EXPECT_EQ(loader_.Counters().blocksWritten, 3);
}

TEST(LoaderOptions, TargetIdAndResetStatusAreSettable) {
  TargetOptions options;
  options.targetId = "ABCD";
  options.resetStatus = 0x8000;
  SimulatedLoader loader(options);
  const std::string answer = Joined(loader.Receive(CommandRecord(1, 9)));
  EXPECT_EQ(answer.substr(0, 5), "!ABCD");
  const ResponseCheck r = ValidateResponse(answer.substr(0, 17), 1);
  EXPECT_TRUE(r.accepted) << r.rejection;
  // The reset status is given whole by the option, replacing the 0x0000 that a reset answers by
  // default.
  EXPECT_EQ(r.status, 0x8000);
}

// Each fault flag on its own, over the same exchange: a capture (answer 1)
// then blocks 1..4 (answers 2..5).
struct FaultCase {
  const char* name;
  void (*set)(FaultPlan&);
  // Checks the outputs of each answer (index 0 = the capture).
  void (*check)(const std::vector<std::vector<Output>>& outputs);
  // Expected faultsInjected after the five records. A fault that touches every answer, such as a
  // delay, counts five times.
  long long faults;
};

std::string AnswerOf(const std::vector<Output>& outputs) {
  std::string all = Joined(outputs);
  const auto bang = all.find('!');
  // Anything sent ahead of the answer, such as a garbage line, is cut off. With no "!" at all the
  // result is empty, which the validator then sees as an empty string.
  return bang == std::string::npos ? std::string() : all.substr(bang);
}

// Fault numbers count from 1 and outputs from 0, so answer 3 is o[2], which answers record 3.
// Block numbers leave out the capture, so block 2 is also o[2].
const FaultCase kFaultCases[] = {
    {"silent Nth", [](FaultPlan& f) { f.silentAnswer = 3; },
     [](const auto& o) {
       EXPECT_TRUE(o[2].empty());
       EXPECT_EQ(AnswerOf(o[3]).size(), 19u);
     },
     1},
    {"silent every Nth", [](FaultPlan& f) { f.silentEvery = 2; },
     [](const auto& o) {
       // Of five answers the 2nd and 4th are silent, at the odd indexes 1 and 3, hence two faults.
       for (std::size_t i = 0; i < o.size(); ++i) EXPECT_EQ(o[i].empty(), i % 2 == 1) << i;
     },
     2},
    {"bad checksum", [](FaultPlan& f) { f.badChecksumAnswer = 2; },
     [](const auto& o) {
       const ResponseCheck r = ValidateResponse(AnswerOf(o[1]).substr(0, 17), 2);
       EXPECT_EQ(r.rejection.rfind("Response Record Checksum Error --> ", 0), 0u) << r.rejection;
       EXPECT_TRUE(ValidateResponse(AnswerOf(o[2]).substr(0, 17), 3).accepted);
     },
     1},
    {"stale sequence", [](FaultPlan& f) { f.staleSequenceAnswer = 3; },
     [](const auto& o) {
       // Record 3 is answered with the number before it, 0002.
       EXPECT_EQ(ValidateResponse(AnswerOf(o[2]).substr(0, 17), 3).rejection,
                 "Incorrect sequence: 0002, expected: 3");
     },
     1},
    {"code 2 before code 3", [](FaultPlan& f) { f.code2Captures = 1; },
     [](const auto& o) {
       const ResponseCheck r = ValidateResponse(AnswerOf(o[0]).substr(0, 17), 1);
       EXPECT_EQ(r.code, 2);
       EXPECT_EQ(r.status, 0x2000);
       // Not captured, so the blocks are refused.
       EXPECT_EQ(ValidateResponse(AnswerOf(o[1]).substr(0, 17), 2).status, 0x1000);
     },
     1},
    {"status bits on block K", [](FaultPlan& f) { f.statusBlock = 2, f.statusBits = 0x0840; },
     [](const auto& o) {
       EXPECT_EQ(ValidateResponse(AnswerOf(o[1]).substr(0, 17), 2).status, 0x4010);
       // The extra bits are added to the normal status: 0x4010 with 0x0840 gives 0x4850. The
       // blocks on either side stay at 0x4010.
       EXPECT_EQ(ValidateResponse(AnswerOf(o[2]).substr(0, 17), 3).status, 0x4850);
       EXPECT_EQ(ValidateResponse(AnswerOf(o[3]).substr(0, 17), 4).status, 0x4010);
     },
     1},
    {"delay", [](FaultPlan& f) { f.delayMs = 250; },
     [](const auto& o) {
       for (const auto& answer : o) {
         ASSERT_EQ(answer.size(), 1u);
         EXPECT_EQ(answer[0].delayMs, 250);
       }
     },
     5},
    {"split", [](FaultPlan& f) { f.splitWrites = 3; },
     [](const auto& o) {
       for (const auto& answer : o) {
         ASSERT_EQ(answer.size(), 3u);
         EXPECT_EQ(answer[0].delayMs, 0);
         // The gap comes before each later piece, not before the first. Only the last piece counts
         // as an answer, since the record is complete only then.
         EXPECT_EQ(answer[1].delayMs, kSplitGapMs);
         EXPECT_EQ(answer[2].answers, 1);
         EXPECT_EQ(Joined(answer).size(), 19u);
       }
     },
     5},
    {"burst", [](FaultPlan& f) { f.burstAnswer = 2; },
     [](const auto& o) {
       // Answer 2 is held back and leaves together with answer 3 as one output of 38 bytes that
       // counts as two answers.
       EXPECT_TRUE(o[1].empty());
       ASSERT_EQ(o[2].size(), 1u);
       EXPECT_EQ(o[2][0].answers, 2);
       const std::string two = o[2][0].bytes;
       ASSERT_EQ(two.size(), 38u);
       EXPECT_TRUE(ValidateResponse(two.substr(0, 17), 2).accepted);
       EXPECT_TRUE(ValidateResponse(two.substr(19, 17), 3).accepted);
     },
     1},
    {"garbage", [](FaultPlan& f) { f.garbageAnswer = 2; },
     [](const auto& o) {
       ASSERT_EQ(o[1].size(), 2u);
       EXPECT_EQ(o[1][0].bytes, kGarbageLine);
       // The extra line is an output of its own that counts as no answer.
       EXPECT_EQ(o[1][0].answers, 0);
       EXPECT_NE(o[1][0].bytes[0], '!');
     },
     1},
    {"terminal controls", [](FaultPlan& f) { f.controlsAnswer = 2; },
     [](const auto& o) {
       ASSERT_EQ(o[1].size(), 2u);
       EXPECT_EQ(o[1][0].bytes, kControlLine);
       EXPECT_EQ(o[1][0].answers, 0);
     },
     1},
    {"long line", [](FaultPlan& f) { f.longLineAnswer = 2; },
     [](const auto& o) {
       ASSERT_EQ(o[1].size(), 2u);
       EXPECT_EQ(o[1][0].bytes.size(), kLongLineLength);
       // Without a line end in the filler, a receiver that splits at line ends sees no line finish
       // here.
       EXPECT_EQ(o[1][0].bytes.find_first_of("\r\n"), std::string::npos);
     },
     1},
    {"close after block K", [](FaultPlan& f) { f.closeAfterBlock = 2; },
     [](const auto& o) {
       ASSERT_EQ(o[2].size(), 2u);
       EXPECT_EQ(ValidateResponse(AnswerOf(o[2]).substr(0, 17), 3).status, 0x4010);
       // The answer to the closing block still goes out; the close is a separate output after it.
       EXPECT_TRUE(o[2][1].closeAfter);
       EXPECT_TRUE(o[3].empty());
       EXPECT_TRUE(o[4].empty());
     },
     1},
};

TEST(LoaderFaults, EachFlagChangesOnlyWhatItNames) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    TargetOptions options;
    c.set(options.faults);
    SimulatedLoader loader(options);
    std::vector<std::vector<Output>> outputs;
    outputs.push_back(loader.Receive(CommandRecord(1, 3)));
    for (int i = 0; i < 4; ++i) {
      const auto seq = static_cast<std::uint16_t>(2 + i);
      outputs.push_back(loader.Receive(DataRecord(seq, PatternBlock(i))));
    }
    c.check(outputs);
    // Checking the count as well as the outputs catches a fault that fires more often than its
    // case expects.
    EXPECT_EQ(loader.Counters().faultsInjected, c.faults);
    // Closing stops reception after the closing block.
    EXPECT_EQ(loader.Counters().recordsReceived, options.faults.closeAfterBlock > 0 ? 3 : 5);
  }
}

TEST(LoaderFaults, ASilencedAnswerStillCountsSoARetransmissionIsAnswered) {
  TargetOptions options;
  options.faults.silentAnswer = 2;
  SimulatedLoader loader(options);
  loader.Receive(CommandRecord(1, 3));
  const std::string record = DataRecord(2, PatternBlock(1));
  EXPECT_TRUE(loader.Receive(record).empty());
  const std::string again = AnswerOf(loader.Receive(record));
  EXPECT_TRUE(ValidateResponse(again.substr(0, 17), 2).accepted);
  // The block was written when its answer was silenced, so the repeat, which is answer 3 and no
  // longer silent, must not write it again.
  EXPECT_EQ(loader.Counters().blocksWritten, 1);
}

TEST(LoaderFaults, StaleNumberOfRecordZeroIsTheOneBeforeInTheCycle) {
  TargetOptions options;
  options.faults.staleSequenceAnswer = 1;
  SimulatedLoader loader(options);
  const std::string answer = AnswerOf(loader.Receive(CommandRecord(0, 3)));
  // Numbers run from 0 to FFFE and then start over, so the one before 0 is FFFE, not FFFF. The
  // digits follow the "!" and the four of the ID.
  EXPECT_EQ(answer.substr(5, 4), "FFFE");
}

TEST(LoaderFaults, NothingIsAnsweredOnceClosed) {
  TargetOptions options;
  options.faults.closeAfterBlock = 1;
  SimulatedLoader loader(options);
  loader.Receive(CommandRecord(1, 3));
  // The rest of the chunk after the closing block is not looked at.
  const auto out = loader.Receive(DataRecord(2, PatternBlock(1)) + CommandRecord(3, 3));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[1].closeAfter);
  EXPECT_TRUE(loader.Closed());
  // The capture and the closing block are counted; the command behind them in the same chunk is
  // not.
  EXPECT_EQ(loader.Counters().recordsReceived, 2);
}

}  // namespace
}  // namespace corvane::target
