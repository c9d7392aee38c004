#include <algorithm>
#include <cstdio>

#include "control/target_control.h"
#include "protocol/response_records.h"

namespace corvane {

namespace {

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
    {0x0800, "  record frame length error"},
    {0x0200, "  record framing error"},
    {0x0040, "  record checksum error"},
    {0x0002, "  missing Type 4 record"},
};

}  // namespace

void TargetControl::ProcessReceivedLine(std::string_view line) {
  surface_.AddLogLine(Log::DataResponse, TimeStamp(clock_.Now()) + " " + std::string(line));
  if (!line.empty() && line.front() == '!') {
    HandleResponse(line);
  } else {
    Status("Invalid Record Received ->" + std::string(line));
  }
}

void TargetControl::HandleResponse(std::string_view line) {
  const ResponseCheck check = ValidateResponse(line, records_.SeqNumber);
  if (!check.accepted) {
    Status(check.rejection);
    return;
  }
  targetStatus_ = check.status;

  switch (check.code) {
    case 1:
    case 3:
    case 6:
    case 7:
    case 8:
    case 9:
      DisableTimer1();
      [[fallthrough]];
    case 2:  // leaves the timer running: a capture goes on repeating
      Status(ResponseCodeText(check.code));
      ShowTargetInfo(line);
      UpdateButtons(targetStatus_);
      return;
    case kResponseAck:
      break;
    default:
      return;
  }

  DisableTimer1();
  if ((targetStatus_ & kStatusNotInLoaderMode) != 0) {
    Status("ERROR - System not in Loader Mode");
    Status("  Programming Aborted");
    surface_.SetTitle(kTitle);
    ShowTargetInfo(line);
    EndRun(RunOutcome::TargetError);
    ProgrammingComplete();
  } else if ((targetStatus_ & kStatusProgrammingErrors) != 0) {
    UpdateButtons(targetStatus_);
    Status("ERROR - Error during Programming");
    for (const AbortDetail& detail : kAbortDetails) {
      if ((targetStatus_ & detail.bit) != 0) Status(detail.text);
    }
    Status("  Programming Aborted");
    surface_.SetTitle(kTitle);
    ShowTargetInfo(line);
    EndRun(RunOutcome::TargetError);
    ProgrammingComplete();
  } else if (imageOpen_) {
    ++blocksAcked_;
    surface_.ShowProgress(blocksAcked_, std::max(blocksTotal_, blocksAcked_));
    if (!SendNextBlock()) {
      Status("Programming Complete");
      surface_.SetTitle(kTitle);
      ShowTargetInfo(line);
      EndRun(RunOutcome::Complete);
      ProgrammingComplete();
    }
  }
}

void TargetControl::ShowTargetInfo(std::string_view line) {
  Status("Target ID:              " + std::string(line.substr(1, 4)));
  Status("Sequence #:             " + std::string(line.substr(5, 4)));
  Status("Target Status:          " + std::string(line.substr(11, 4)));
  ShowStatusFlags(targetStatus_);
  Status("______________________________________");
}

void TargetControl::ShowStatusFlags(int status) {
  for (const StatusBitText& flag : StatusBitTexts()) {
    if ((status & flag.bit) != 0) Status(flag.text);
  }
}

}  // namespace corvane
