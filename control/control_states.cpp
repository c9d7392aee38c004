// Start-up, the control states and the one supervision timer's arming.
#include "control/target_control.h"
#include "protocol/response_records.h"

namespace corvane {

TargetControl::TargetControl(OperatorSurface& surface, TimerDevice& timer, Clock& clock,
                             SerialLink& port, std::unique_ptr<ImageFile> image)
    : surface_(surface), timer_(timer), clock_(clock), port_(port), image_(std::move(image)) {}

void TargetControl::Start(const std::function<void()>& startReception) {
  surface_.SetTitle(kTitleStart);
  surface_.ClearLog(Log::StatusLog);
  surface_.ClearLog(Log::ResponseLog);
  DisableTargetCommands();
  surface_.SetEnabled(Control::ResetTarget, true);
  surface_.SetEnabled(Control::CaptureTarget, true);
  fileSelected_ = false;
  imageOpen_ = false;
  OpenPort();
  surface_.SetEnabled(Control::StopCapture, false);
  // Called after the attempt to open the port, whether or not it succeeded; an empty function is
  // skipped.
  if (startReception) startReception();
  records_.SeqNumber = 0;
}

void TargetControl::ClearDisplays() {
  surface_.ClearLog(Log::ResponseLog);
  surface_.ClearLog(Log::StatusLog);
  // The bar belongs to the run: during one it goes on, and the run's end
  // shows how it ended; only a bar left by a run that is over is emptied.
  if (!imageOpen_) surface_.ShowProgress(0, 0);
}

void TargetControl::UpdateControls(int status) {
  // Only this bit decides; other bits in the status change nothing here.
  if ((status & kStatusLoaderMode) != 0) {
    surface_.SetEnabled(Control::EraseAll, true);
    surface_.SetEnabled(Control::EraseData, true);
    surface_.SetEnabled(Control::EraseProgram, true);
    surface_.SetEnabled(Control::ResetTarget, true);
    // Without a chosen file Program PIC keeps whatever state it had.
    if (fileSelected_) surface_.SetEnabled(Control::ProgramTarget, true);
  } else {
    DisableTargetCommands();
  }
  // Must follow the branch above, since DisableTargetCommands switches Capture off and it has to
  // be available in both cases.
  surface_.SetEnabled(Control::CaptureTarget, true);
  surface_.SetEnabled(Control::StopCapture, false);
}

// Reset Target is deliberately left alone: it must work during a run.
void TargetControl::DisableTargetCommands() {
  surface_.SetEnabled(Control::CaptureTarget, false);
  surface_.SetEnabled(Control::ProgramTarget, false);
  surface_.SetEnabled(Control::EraseAll, false);
  surface_.SetEnabled(Control::EraseData, false);
  surface_.SetEnabled(Control::EraseProgram, false);
}

void TargetControl::ArmSupervision(Supervision handler, int intervalMs) {
  // Comes before timerHandler_ is overwritten, because TakeOver compares the new role with the old
  // one.
  TakeOver(handler);
  timer_.SetEnabled(false);
  timerHandler_ = handler;
  timer_.SetInterval(intervalMs);
  timer_.SetEnabled(true);
  timerEnabled_ = true;
}

void TargetControl::TakeOver(Supervision role) {
  // A capture asked again goes on; an erase sent again replaces the one before.
  if (timerHandler_ == role && role != Supervision::EraseWatchdog) return;
  // Stop Capture stops captures only: whatever else takes the timer takes it away.
  if (timerHandler_ == Supervision::CaptureRepeat) {
    surface_.SetEnabled(Control::StopCapture, false);
  }
  // A disarmed role is no longer waiting for an outcome, so it is not reported as taken over. The
  // Stop button above is switched off even then.
  if (!timerEnabled_) return;
  if (timerHandler_ == Supervision::CaptureRepeat) {
    surface_.CaptureEnded({CaptureOutcome::TakenOver, 0});
  } else if (timerHandler_ == Supervision::EraseWatchdog) {
    surface_.EraseEnded({eraseKind_, EraseOutcome::TakenOver, 0});
  }
}

void TargetControl::DisarmSupervision() {
  timer_.SetEnabled(false);
  timerEnabled_ = false;
}

void TargetControl::SupervisionExpired() {
  // An expiry already on its way when the timer was disabled is not acted on.
  if (!timerEnabled_) return;
  switch (timerHandler_) {
    case Supervision::CaptureRepeat:
      RepeatCapture();
      break;
    case Supervision::EraseWatchdog:
      EraseTimedOut();
      break;
    case Supervision::Retransmission:
      Retransmit();
      break;
    // No role is set, so there is nothing to call and the timer is simply stopped.
    case Supervision::None:
      DisarmSupervision();
      break;
  }
}

void TargetControl::Status(const std::string& line) { surface_.AddLogLine(Log::StatusLog, line); }

void TargetControl::SendCommand(int code) { Send(records_.Command(code)); }

void TargetControl::SendDataRecord(std::span<const std::uint8_t, kBlockSize> block) {
  Send(records_.DataRecord(block));
}

void TargetControl::Send(std::span<const std::uint8_t> record) {
  port_.SendBuffer(record.data(), static_cast<int>(record.size()));
}

}  // namespace corvane
