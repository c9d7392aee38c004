#include "control/target_control.h"
#include "protocol/response_records.h"

namespace corvane {

void TargetControl::LocateClick() {
  // The capture takes the one timer: a run would lose its retransmission.
  if (imageOpen_) EndRunSupervisionLost(std::nullopt);
  ArmTimer1(TimerHandler::DiscoverySupervisor, kCaptureIntervalMs);
  records_.SendCommand(kCmdCapture);
  surface_.SetEnabled(Control::BStopCapture, true);
}

void TargetControl::DiscoverySupervisor() { LocateClick(); }

void TargetControl::BStopCaptureClick() {
  // Only a capture is stopped here, never a run's or an erase's supervision.
  if (timerHandler_ == TimerHandler::DiscoverySupervisor) DisableTimer1();
  surface_.SetEnabled(Control::BStopCapture, false);
  surface_.SetEnabled(Control::Locate, true);
}

void TargetControl::SendErase(int code) {
  if (imageOpen_) EndRunSupervisionLost(std::nullopt);
  records_.SendCommand(code);
  DisableTargetButtons();
  ArmTimer1(TimerHandler::CatchEraseError, kEraseWatchdogMs);
}

void TargetControl::BEraseClick() { SendErase(kCmdEraseAll); }
void TargetControl::BEraseEEClick() { SendErase(kCmdEraseData); }
void TargetControl::BErasePRGClick() { SendErase(kCmdEraseProgram); }

void TargetControl::CatchEraseError() {
  UpdateButtons(0);
  DisableTimer1();
  Status("ERROR - No response to ERASE command");
}

void TargetControl::BResetTargetClick() { records_.SendCommand(kCmdReset); }

void TargetControl::Button1Click() {
  UpdateButtons(kStatusLoaderMode);
  DisableTimer1();
  surface_.SetEnabled(Control::BStopCapture, false);
}

}  // namespace corvane
