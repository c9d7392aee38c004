// SimulatedLoader: the target's bootloader as corvane-target plays it, its
// faults and boards included, with no I/O of its own.
#include "tools/simulated_loader.h"

#include <algorithm>
#include <cctype>

#include "protocol/hex.h"
#include "protocol/outgoing_records.h"
#include "protocol/response_records.h"

namespace corvane::target {
namespace {

// The number before the record's own in the utility's numbering, which skips 0xFFFF.
int PreviousSequence(int sequence) { return sequence == 0 ? 0xFFFE : sequence - 1; }

// Evaluate asks this before it calls Command, so a code outside the list is rejected as
// unsupported and the switch in Command needs no default.
bool IsCommand(int code) {
  switch (code) {
    case kCmdCapture:
    case kCmdEraseAll:
    case kCmdEraseProgram:
    case kCmdEraseData:
    case kCmdReset:
      return true;
    default:
      return false;
  }
}

}  // namespace

SimulatedLoader::SimulatedLoader(TargetOptions options, BlockSink blockSink)
    : options_(std::move(options)), blockSink_(std::move(blockSink)) {}

bool SimulatedLoader::InLoaderMode() const { return (status_ & kStatusLoaderMode) != 0; }

// The counters, the answer number and closed_ are left as they are, so faults numbered by answer
// or block go on counting from one board to the next. The count of refused captures starts again
// with each board.
void SimulatedLoader::Arrive(const std::optional<std::string>& targetId) {
  if (targetId) options_.targetId = *targetId;
  status_ = 0;
  programMemory_.clear();
  dataEeprom_ = {};
  pending_.clear();
  overflowed_ = false;
  lastRecord_.clear();
  lastRecordWroteBlock_ = false;
  capturesAnswered_ = 0;
  heldAnswer_.clear();
  present_ = true;
  answers_ = Answers::Loader;
}

// Bytes may come in pieces of any size: an unfinished line waits in pending_ for the next call.
// While no board is present the bytes are dropped, not kept for the next one.
std::vector<Output> SimulatedLoader::Receive(std::string_view bytes) {
  std::vector<Output> out;
  if (!present_) return out;
  for (const char c : bytes) {
    // Handling a line can set closed_, so this is tested for each byte: records behind the closing
    // block in the same buffer go unanswered.
    if (closed_) break;
    if (c != '\n') {
      if (pending_.size() < kMaxLineLength) {
        pending_.push_back(c);
      } else {
        // The rest of the line is dropped but remembered here, so memory stays bounded and the
        // line still gets its length error once its LF comes.
        overflowed_ = true;
      }
      continue;
    }
    std::string line;
    line.swap(pending_);
    const bool overflowed = overflowed_;
    overflowed_ = false;
    HandleLine(line, overflowed, out);
  }
  return out;
}

void SimulatedLoader::HandleLine(std::string_view line, bool overflowed, std::vector<Output>& out) {
  // A CR LF on its own is no record.
  if (line.empty() || line == "\r") return;
  ++counters_.recordsReceived;
  // This must come before lastRecord_ is overwritten, because Data compares the new record with
  // the one before it. The CR is then cut off so that both sides of that comparison lack it.
  const Reply reply = Evaluate(line, overflowed);
  if (line.back() == '\r') line.remove_suffix(1);
  lastRecord_ = std::string(line);
  lastRecordWroteBlock_ = reply.wroteBlock;
  Answer(reply, out);
}

// The first check that fails picks the status bit. It is added to the reply only; status_ stays as
// it was, so one bad record does not mark the answers after it.
SimulatedLoader::Reply SimulatedLoader::Evaluate(std::string_view line, bool overflowed) {
  Reply reply;
  // The number is echoed whenever it can be read, so the utility can match
  // even a rejection to its record.
  if (line.size() >= 5 && IsHexText(line.substr(1, 4)))
    reply.sequence = HexToInt(line.substr(1, 4));
  reply.code = kResponseAck;
  auto reject = [&](int bit) {
    reply.status = status_ | bit;
    return reply;
  };

  const bool endsWithCr = line.back() == '\r';
  if (endsWithCr) line.remove_suffix(1);
  const char start = line.front();
  if (start != ':' && start != '*') return reject(kStatusFramingError);
  // An overflowed line has lost its end, CR included.
  if (overflowed) return reject(kStatusFrameLengthError);
  if (!endsWithCr) return reject(kStatusFramingError);
  // The record lengths count CR and LF. Receive has taken off the LF and the CR was cut above,
  // hence the 2.
  const std::size_t expected =
      static_cast<std::size_t>(start == ':' ? kCommandRecordLength : kDataRecordLength) - 2;
  if (line.size() != expected) return reject(kStatusFrameLengthError);
  const std::string_view payload = line.substr(1);
  if (!IsHexText(payload)) return reject(kStatusFramingError);
  // The record's checksum byte is part of the sum, so a right record adds up to a multiple of 256:
  // bytes 01 02 03 make 6, and a checksum of FA (250) brings that to 256, whose low byte is 0.
  unsigned sum = 0;
  for (std::size_t i = 0; i < payload.size(); i += 2) {
    sum += static_cast<unsigned>(HexToInt(payload.substr(i, 2)));
  }
  if ((sum & 0xFFu) != 0) return reject(kStatusChecksumError);

  if (start == '*') return Data(reply.sequence, line);
  const int recordType = HexToInt(payload.substr(4, 2));
  const int code = HexToInt(payload.substr(6, 2));
  if (recordType != 1 || !IsCommand(code)) return reject(kStatusUnsupportedRecord);
  return Command(reply.sequence, code);
}

SimulatedLoader::Reply SimulatedLoader::Command(int sequence, int code) {
  Reply reply{sequence, code, 0, false};
  switch (code) {
    case kCmdCapture:
      if (capturesAnswered_ < options_.faults.code2Captures || answers_ == Answers::Code2) {
        // With code2Captures at 2, two captures are refused and the third enters loader mode.
        // Refusals owed to the Code2 state do not use up that number.
        if (answers_ != Answers::Code2) ++capturesAnswered_;
        Fault();
        reply.code = kResponseInvalidated;
        reply.status = (status_ & ~kStatusLoaderMode) | kStatusInvalidUserCode;
        return reply;
      }
      status_ |= kStatusLoaderMode;
      break;
    case kCmdEraseAll:
      programMemory_.clear();
      dataEeprom_.fill(0xFF);
      break;
    case kCmdEraseProgram:
      programMemory_.clear();
      break;
    case kCmdEraseData:
      dataEeprom_.fill(0xFF);
      break;
    case kCmdReset:
      // This replaces the whole word, so unless resetStatus itself has the loader mode bit, data
      // records are refused until the next capture.
      status_ = options_.resetStatus;
      reply.reset = true;
      break;
  }
  reply.status = status_;
  return reply;
}

SimulatedLoader::Reply SimulatedLoader::Data(int sequence, std::string_view line) {
  Reply reply{sequence, kResponseAck, 0, false};
  if (!InLoaderMode()) {
    reply.status = status_ | kStatusNotInLoaderMode;
    return reply;
  }
  reply.status = status_ | kStatusFinishedRecord;
  // The same record again right after it was programmed is the utility
  // retransmitting because it missed the answer: answer it, do not program it
  // a second time.
  if (lastRecordWroteBlock_ && line == lastRecord_) {
    reply.wroteBlock = true;
    return reply;
  }
  std::array<std::uint8_t, kBlockSize> block{};
  for (std::size_t i = 0; i < block.size(); ++i) {
    // The start character and four digits of the number come first, so byte 0 is read at offset 5,
    // byte 1 at 7 and so on.
    block[i] = static_cast<std::uint8_t>(HexToInt(line.substr(5 + 2 * i, 2)));
  }
  programMemory_.insert(programMemory_.end(), block.begin(), block.end());
  // Counted before the faults below are compared, so they see the number of this very block.
  ++counters_.blocksWritten;
  if (blockSink_) blockSink_(block);
  reply.wroteBlock = true;

  const FaultPlan& f = options_.faults;
  if (f.statusBlock == counters_.blocksWritten) {
    Fault();
    reply.status |= f.statusBits;
  }
  if (f.codeBlock == counters_.blocksWritten) {
    Fault();
    reply.code = f.answerCode;
  }
  // The answer to this block still goes out: Answer adds the closing output behind it.
  if (f.closeAfterBlock == counters_.blocksWritten) closed_ = true;
  return reply;
}

void SimulatedLoader::Answer(const Reply& reply, std::vector<Output>& out) {
  const FaultPlan& f = options_.faults;
  // Silent, held and garbage answers take a number too, so a fault's N counts records answered,
  // not lines sent.
  const long long n = ++answerNumber_;
  const bool closing = closed_;
  // Each way out of Answer ends in this, so the close is passed on even when the answer itself is
  // silent or held back.
  auto finish = [&] {
    if (closing) {
      Fault();
      out.push_back({"", 0, 0, true});
    }
  };

  if (answers_ == Answers::Garbage) {
    Fault();
    out.push_back({kGarbageLine, 0, 0, false});
    return finish();
  }
  LinesBefore(n, out);
  // With silentEvery at 3, answers 3, 6 and 9 are dropped. The test for > 0 also keeps the
  // remainder from dividing by zero.
  if (f.silentAnswer == n || (f.silentEvery > 0 && n % f.silentEvery == 0)) {
    Fault();
    return finish();
  }

  int sequence = reply.sequence;
  if (f.staleSequenceAnswer == n) {
    Fault();
    sequence = PreviousSequence(sequence);
  }
  const bool corrupt = f.badChecksumAnswer == n;
  if (corrupt) Fault();
  std::string answer = Encode(sequence, reply.code, reply.status, corrupt);

  if (f.burstAnswer == n) {
    Fault();
    // Send puts it in front of the next answer that is really sent; if that one is silent it waits
    // longer, and a new board discards it.
    heldAnswer_ = std::move(answer);
    return finish();
  }
  Send(std::move(answer), out);
  // Send has added at least one output, and the last one completes the answer, so the reset is
  // marked on the final piece of a split answer.
  out.back().resetAnswer = reply.reset;
  finish();
}

void SimulatedLoader::LinesBefore(long long n, std::vector<Output>& out) {
  const FaultPlan& f = options_.faults;
  if (f.garbageAnswer == n) {
    Fault();
    out.push_back({kGarbageLine, 0, 0, false});
  }
  if (f.controlsAnswer == n) {
    Fault();
    out.push_back({kControlLine, 0, 0, false});
  }
  if (f.longLineAnswer == n) {
    Fault();
    out.push_back({std::string(kLongLineLength, 'Z'), 0, 0, false});
  }
}

void SimulatedLoader::Send(std::string answer, std::vector<Output>& out) {
  const FaultPlan& f = options_.faults;
  int answers = 1;
  if (!heldAnswer_.empty()) {
    answer = heldAnswer_ + answer;
    heldAnswer_.clear();
    answers = 2;
  }
  const int delay = f.delayMs;
  if (delay > 0) Fault();
  if (f.splitWrites > 1 && answers == 1) {
    Fault();
    const std::size_t pieces = static_cast<std::size_t>(f.splitWrites);
    std::size_t from = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
      // Multiplying before dividing spreads the remainder and ends exactly at the answer's size:
      // 19 characters in 4 pieces are cut at 4, 9, 14 and 19.
      const std::size_t to = answer.size() * (i + 1) / pieces;
      const bool last = i + 1 == pieces;
      // The delay goes before the first piece and the fixed gap before the others. Only the last
      // piece counts as an answer, as it is incomplete until then.
      out.push_back(
          {answer.substr(from, to - from), i == 0 ? delay : kSplitGapMs, last ? 1 : 0, false});
      from = to;
    }
  } else {
    out.push_back({std::move(answer), delay, answers, false});
  }
}

std::string SimulatedLoader::Encode(int sequence, int code, int status,
                                    bool corruptChecksum) const {
  return BuildResponseRecord(options_.targetId, sequence, code, status,
                             corruptChecksum ? Checksum::Corrupt : Checksum::Right) +
         "\r\n";
}

}  // namespace corvane::target
