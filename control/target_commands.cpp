// The target commands: capture and its stop, the erases and their watchdog,
// reset, and the simulated capture.
#include "control/target_control.h"
#include "protocol/response_records.h"

namespace corvane {

int EraseCommand(EraseKind kind) {
  switch (kind) {
    case EraseKind::All:
      return kCmdEraseAll;
    case EraseKind::Program:
      return kCmdEraseProgram;
    case EraseKind::Data:
      return kCmdEraseData;
  }
  // A kind matched by no case above erases everything.
  return kCmdEraseAll;
}

void TargetControl::StartCapture() {
  // The capture takes the one timer: a run would lose its retransmission.
  if (imageOpen_) EndRunSupervisionLost(std::nullopt);
  ArmSupervision(Supervision::CaptureRepeat, kCaptureIntervalMs);
  SendCommand(kCmdCapture);
  surface_.SetEnabled(Control::StopCapture, true);
}

void TargetControl::RepeatCapture() { StartCapture(); }

void TargetControl::StopCapture() {
  // Only a capture is stopped here, never a run's or an erase's supervision.
  const bool capturing = timerEnabled_ && timerHandler_ == Supervision::CaptureRepeat;
  if (capturing) DisarmSupervision();
  surface_.SetEnabled(Control::StopCapture, false);
  surface_.SetEnabled(Control::CaptureTarget, true);
  if (capturing) surface_.CaptureEnded({CaptureOutcome::Stopped, 0});
}

void TargetControl::Erase(EraseKind kind) {
  if (imageOpen_) EndRunSupervisionLost(std::nullopt);
  SendCommand(EraseCommand(kind));
  DisableTargetCommands();
  ArmSupervision(Supervision::EraseWatchdog, kEraseWatchdogMs);
  // Kept for EraseTimedOut, which has no argument to tell it which erase went unanswered.
  eraseKind_ = kind;
}

void TargetControl::EraseTimedOut() {
  UpdateControls(0);
  DisarmSupervision();
  Status("ERROR - No response to ERASE command");
  surface_.EraseEnded({eraseKind_, EraseOutcome::TimedOut, 0});
}

void TargetControl::ResetTarget() { SendCommand(kCmdReset); }

void TargetControl::SimulateCapture() {
  UpdateControls(kStatusLoaderMode);
  TakeOver(Supervision::None);
  DisarmSupervision();
  surface_.SetEnabled(Control::StopCapture, false);
}

}  // namespace corvane
