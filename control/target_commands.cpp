#include "control/target_control.h"
#include "protocol/response_records.h"

namespace corvane {

void TargetControl::LocateClick() {
  ArmTimer1(TimerHandler::DiscoverySupervisor, kCaptureIntervalMs);
  records_.SendCommand(kCmdCapture);
  surface_.SetEnabled(Control::BStopCapture, true);
}

void TargetControl::DiscoverySupervisor() { LocateClick(); }

void TargetControl::BStopCaptureClick() {
  DisableTimer1();
  surface_.SetEnabled(Control::BStopCapture, false);
  surface_.SetEnabled(Control::Locate, true);
}

void TargetControl::SendErase(int code) {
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
