// The handlers' surface of one corvane-flash session, on its console.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdint>
#include <optional>
#include <string>

#include "cli/session_console.h"
#include "control/operator_surface.h"

namespace corvane::flash {

// The handlers' surface on a terminal: the status lines as they are written
// and the progress of a run, both through the session's console, and how
// each command ended. A terminal has no buttons, title or logs to clear: those
// outputs keep the surface's empty defaults.
class TerminalSurface final : public OperatorSurface {
 public:
  explicit TerminalSurface(SessionConsole& console) : console_(console) {}

  void AddLogLine(Log log, const std::string& text) override { console_.LogLine(log, text); }
  void ShowProgress(std::int64_t done, std::int64_t total) override;
  void RunEnded(RunOutcome outcome) override;
  void ConnectEnded(const ConnectOutcome& outcome) override { connected_ = outcome; }
  void CaptureEnded(const CaptureEnd& end) override { capture_ = end; }
  void EraseEnded(const EraseEnd& end) override { erase_ = end; }
  void ResetAnswered(int status) override { reset_ = status; }

  std::optional<RunOutcome> Outcome() const { return outcome_; }
  // How the last open of the port ended.
  const std::optional<ConnectOutcome>& Connected() const { return connected_; }
  // How the capture, the erase and the reset last started ended, once they have.
  const std::optional<CaptureEnd>& Capture() const { return capture_; }
  void ForgetCapture() { capture_.reset(); }
  const std::optional<EraseEnd>& Erase() const { return erase_; }
  void ForgetErase() { erase_.reset(); }
  // The status word of the answer "Device Reset".
  const std::optional<int>& ResetStatus() const { return reset_; }
  void ForgetReset() { reset_.reset(); }
  std::int64_t BlocksDone() const { return blocksDone_; }
  // Before the next board's run: no outcome and no blocks yet.
  void ForgetRun() {
    outcome_.reset();
    blocksDone_ = 0;
  }
  SessionConsole& Console() { return console_; }

 private:
  SessionConsole& console_;
  std::optional<RunOutcome> outcome_;
  std::optional<ConnectOutcome> connected_;
  std::optional<CaptureEnd> capture_;
  std::optional<EraseEnd> erase_;
  std::optional<int> reset_;
  std::int64_t blocksDone_ = 0;
};

}  // namespace corvane::flash
