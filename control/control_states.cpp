#include "control/target_control.h"
#include "protocol/response_records.h"

namespace corvane {

TargetControl::TargetControl(OperatorSurface& surface, TimerDevice& timer, Clock& clock,
                             SerialLink& port, std::unique_ptr<ImageFile> image)
    : surface_(surface),
      timer_(timer),
      clock_(clock),
      port_(port),
      image_(std::move(image)),
      records_(port) {}

void TargetControl::FormCreate(const std::function<void()>& startReception) {
  surface_.SetTitle(kTitleStart);
  surface_.ClearLog(Log::Memo1);
  surface_.ClearLog(Log::DataResponse);
  DisableTargetButtons();
  surface_.SetEnabled(Control::BResetTarget, true);
  surface_.SetEnabled(Control::Locate, true);
  fileSelected_ = false;
  imageOpen_ = false;
  OpenPortAtStartup();
  surface_.SetEnabled(Control::BStopCapture, false);
  if (startReception) startReception();
  records_.SeqNumber = 0;
}

void TargetControl::BClearStatusClick() {
  surface_.ClearLog(Log::DataResponse);
  surface_.ClearLog(Log::Memo1);
  surface_.ShowProgress(0, 0);
}

void TargetControl::UpdateButtons(int status) {
  if ((status & kStatusLoaderMode) != 0) {
    surface_.SetEnabled(Control::BErase, true);
    surface_.SetEnabled(Control::BEraseEE, true);
    surface_.SetEnabled(Control::BErasePRG, true);
    surface_.SetEnabled(Control::BResetTarget, true);
    // Without a chosen file Program PIC keeps whatever state it had.
    if (fileSelected_) surface_.SetEnabled(Control::BPicProgram, true);
  } else {
    DisableTargetButtons();
  }
  surface_.SetEnabled(Control::Locate, true);
  surface_.SetEnabled(Control::BStopCapture, false);
}

// Reset Target is deliberately left alone: it must work during a run.
void TargetControl::DisableTargetButtons() {
  surface_.SetEnabled(Control::Locate, false);
  surface_.SetEnabled(Control::BPicProgram, false);
  surface_.SetEnabled(Control::BErase, false);
  surface_.SetEnabled(Control::BEraseEE, false);
  surface_.SetEnabled(Control::BErasePRG, false);
}

void TargetControl::ArmTimer1(TimerHandler handler, int intervalMs) {
  // Stop Capture stops captures only: whatever else takes the timer takes it away.
  if (timerHandler_ == TimerHandler::DiscoverySupervisor &&
      handler != TimerHandler::DiscoverySupervisor) {
    surface_.SetEnabled(Control::BStopCapture, false);
  }
  timer_.SetEnabled(false);
  timerHandler_ = handler;
  timer_.SetInterval(intervalMs);
  timer_.SetEnabled(true);
  timerEnabled_ = true;
}

void TargetControl::DisableTimer1() {
  timer_.SetEnabled(false);
  timerEnabled_ = false;
}

void TargetControl::Timer1Expired() {
  // An expiry already on its way when the timer was disabled is not acted on.
  if (!timerEnabled_) return;
  switch (timerHandler_) {
    case TimerHandler::DiscoverySupervisor:
      DiscoverySupervisor();
      break;
    case TimerHandler::CatchEraseError:
      CatchEraseError();
      break;
    case TimerHandler::ProgramSupervisor:
      ProgramSupervisor();
      break;
    case TimerHandler::None:
      DisableTimer1();
      break;
  }
}

void TargetControl::Status(const std::string& line) { surface_.AddLogLine(Log::Memo1, line); }

}  // namespace corvane
