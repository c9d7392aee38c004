#include "control/target_control.h"
#include "protocol/response_records.h"

namespace corvane {

void TargetControl::StartCapture() {
  // The capture takes the one timer: a run would lose its retransmission.
  if (imageOpen_) EndRunSupervisionLost(std::nullopt);
  ArmSupervision(Supervision::CaptureRepeat, kCaptureIntervalMs);
  records_.SendCommand(kCmdCapture);
  surface_.SetEnabled(Control::StopCapture, true);
}

void TargetControl::RepeatCapture() { StartCapture(); }

void TargetControl::StopCapture() {
  // Only a capture is stopped here, never a run's or an erase's supervision.
  if (timerHandler_ == Supervision::CaptureRepeat) DisarmSupervision();
  surface_.SetEnabled(Control::StopCapture, false);
  surface_.SetEnabled(Control::CaptureTarget, true);
}

void TargetControl::SendErase(int code) {
  if (imageOpen_) EndRunSupervisionLost(std::nullopt);
  records_.SendCommand(code);
  DisableTargetCommands();
  ArmSupervision(Supervision::EraseWatchdog, kEraseWatchdogMs);
}

void TargetControl::EraseAll() { SendErase(kCmdEraseAll); }
void TargetControl::EraseData() { SendErase(kCmdEraseData); }
void TargetControl::EraseProgram() { SendErase(kCmdEraseProgram); }

void TargetControl::EraseTimedOut() {
  UpdateControls(0);
  DisarmSupervision();
  Status("ERROR - No response to ERASE command");
}

void TargetControl::ResetTarget() { records_.SendCommand(kCmdReset); }

void TargetControl::SimulateCapture() {
  UpdateControls(kStatusLoaderMode);
  DisarmSupervision();
  surface_.SetEnabled(Control::StopCapture, false);
}

}  // namespace corvane
