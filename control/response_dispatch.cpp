// The received lines: each shown in the response log, then validated and acted
// on by its code (acknowledgements carry a run on), and the target report.
#include <algorithm>
#include <cstdio>

#include "control/target_control.h"
#include "protocol/received_text.h"
#include "protocol/response_records.h"

namespace corvane {

namespace {

// Hour 9, minute 5 and second 3 give 09:05:03. The remainders bound the width of each field, so
// the text fits the array.
std::string TimeStamp(const TimeOfDay& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return text;
}

struct AbortDetail {
  int bit;
  const char* text;
};

// The abort's own wording; the target report words bit 0x0002 differently.
constexpr AbortDetail kAbortDetails[] = {
    {kStatusFrameLengthError, "  record frame length error"},
    {kStatusFramingError, "  record framing error"},
    {kStatusChecksumError, "  record checksum error"},
    {kStatusMissingType4, "  missing Type 4 record"},
};

}  // namespace

void TargetControl::ProcessReceivedLine(std::string_view line) {
  const std::string shown = ReceivedText(line);
  surface_.AddLogLine(Log::ResponseLog, TimeStamp(clock_.Now()) + " " + shown);
  if (!line.empty() && line.front() == '!') {
    HandleResponse(line);
  } else {
    Status("Invalid Record Received ->" + shown);
  }
}

void TargetControl::HandleResponse(std::string_view line) {
  // A rejected line changes neither the stored status nor the last answer, and leaves the timer as
  // it was.
  const ResponseCheck check = ValidateResponse(line, records_.SeqNumber);
  if (!check.accepted) {
    // The rejection quotes what was received.
    Status(ReceivedText(check.rejection));
    return;
  }
  targetStatus_ = check.status;
  ++lastAnswer_.count;
  lastAnswer_.code = check.code;
  lastAnswer_.targetId = ReceivedText(line.substr(1, 4));
  lastAnswer_.status = ReceivedText(line.substr(11, 4));

  switch (check.code) {
    case kResponseTransparentMode:
    case kResponseLoaderMode:
    case kResponseErased:
    case kResponseProgramErased:
    case kResponseDataErased:
    case kResponseReset: {
      // The role is read before disarming, because AnswerEnded needs to know what the answer has
      // ended. A timer that is not running counts as no role, even if a handler is still set.
      const Supervision ended = timerEnabled_ ? timerHandler_ : Supervision::None;
      DisarmSupervision();
      Status(ResponseCodeText(check.code));
      // A run without its retransmission would wait for ever: it ends here.
      if (imageOpen_) {
        EndRunSupervisionLost(line);
      } else {
        WriteTargetReport(line);
        UpdateControls(targetStatus_);
      }
      AnswerEnded(ended, check.code, targetStatus_);
      return;
    }
    case kResponseInvalidated:  // leaves the timer running: a capture goes on repeating
      Status(ResponseCodeText(check.code));
      WriteTargetReport(line);
      UpdateControls(targetStatus_);
      return;
    case kResponseAck:
      HandleAcknowledgement(line);
      return;
    // Other accepted codes have still updated the status and the last answer above, but start
    // nothing.
    default:
      return;
  }
}

void TargetControl::HandleAcknowledgement(std::string_view line) {
  // With no run in progress an acknowledgement answers nothing of ours: an
  // erase watchdog or a capture that is running must go on as it was.
  if (!imageOpen_) return;
  DisarmSupervision();
  if ((targetStatus_ & kStatusNotInLoaderMode) != 0) {
    Status("ERROR - System not in Loader Mode");
    Status("  Programming Aborted");
    EndRunWithReport(line, RunOutcome::TargetError);
    return;
  }
  // Several bits can be set at once, and each one listed in the table adds its own line: a framing
  // and a checksum error give two.
  if ((targetStatus_ & kStatusProgrammingErrors) != 0) {
    UpdateControls(targetStatus_);
    Status("ERROR - Error during Programming");
    for (const AbortDetail& detail : kAbortDetails) {
      if ((targetStatus_ & detail.bit) != 0) Status(detail.text);
    }
    Status("  Programming Aborted");
    EndRunWithReport(line, RunOutcome::TargetError);
    return;
  }
  ++blocksAcked_;
  // The total is never shown below the number done.
  surface_.ShowProgress(blocksAcked_, std::max(BlocksTotal(), blocksAcked_));
  // True also covers a run that SendNextBlock has just aborted, so nothing may be reported here in
  // that case.
  if (SendNextBlock()) return;
  // Every block is acknowledged; the file must still be the one the run
  // started with, or what the target holds is not that file.
  if (image_->ChangedSinceOpen()) {
    AbortForFile();
    return;
  }
  Status("Programming Complete");
  EndRunWithReport(line, RunOutcome::Complete);
}

// EndRun must come before FinishProgramming: it tells the front end only while imageOpen_ is set,
// and FinishProgramming clears that flag.
void TargetControl::EndRunWithReport(std::string_view line, RunOutcome outcome) {
  surface_.SetTitle(kTitle);
  WriteTargetReport(line);
  EndRun(outcome);
  FinishProgramming();
}

void TargetControl::AnswerEnded(Supervision role, int code, int status) {
  if (role == Supervision::CaptureRepeat) {
    const bool loader = (status & kStatusLoaderMode) != 0;
    surface_.CaptureEnded({loader ? CaptureOutcome::Captured : CaptureOutcome::Answered, status});
  } else if (role == Supervision::EraseWatchdog) {
    // An erase counts as done only when the answer carries the code of the erase last sent; Erase
    // Program answered with the code for Erase Data is OtherAnswer.
    const bool own = code == EraseCommand(eraseKind_);
    surface_.EraseEnded({eraseKind_, own ? EraseOutcome::Erased : EraseOutcome::OtherAnswer, code});
  }
  // A reset is reported whatever supervision was armed, even none.
  if (code == kResponseReset) surface_.ResetAnswered(status);
}

void TargetControl::EndRunSupervisionLost(std::optional<std::string_view> answer) {
  Status("  Programming Aborted");
  if (answer) WriteTargetReport(*answer);
  surface_.SetTitle(kTitle);
  // Remembered first, since FinishProgramming clears imageOpen_; the front end hears of the end
  // after the controls are up to date.
  const bool running = imageOpen_;
  FinishProgramming();
  if (running) surface_.RunEnded(RunOutcome::Aborted);
}

// The line must be an accepted one: after the leading mark come four characters of ID and four of
// sequence number, and the status starts at offset 11. The flags come from targetStatus_, so
// HandleResponse has to store the status before this runs.
void TargetControl::WriteTargetReport(std::string_view line) {
  Status("Target ID:              " + ReceivedText(line.substr(1, 4)));
  Status("Sequence #:             " + ReceivedText(line.substr(5, 4)));
  Status("Target Status:          " + ReceivedText(line.substr(11, 4)));
  WriteStatusFlags(targetStatus_);
  Status("______________________________________");
}

void TargetControl::WriteStatusFlags(int status) {
  for (const StatusBitText& flag : StatusBitTexts()) {
    if ((status & flag.bit) != 0) Status(flag.text);
  }
}

}  // namespace corvane
