#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/progress_line.h"
#include "control/operator_surface.h"

namespace corvane::flash {

// A log line as written to a stream: one line, whatever a received line held.
// A lone CR or LF becomes its symbol (as the window shows it); on a terminal
// every other control character too, so that what a target sends can never
// act on the operator's terminal. The rest is written as it is (UTF-8).
std::string StreamLine(const std::string& text, bool terminal);

// Where the terminal surface writes.
struct SurfaceOutput {
  std::FILE* status = nullptr;    // status lines (and response lines with verbose); null: none
  bool statusIsTerminal = false;  // the status stream is a terminal
  bool responses = false;         // the response lines too
  std::FILE* log = nullptr;       // both logs, whole and time-stamped; null: none
  std::FILE* progress = nullptr;  // the progress line
  bool progressEnabled = false;   // the progress stream is a terminal
};

// The handlers' surface on a terminal: the status lines as they are written,
// the progress of a run, and how each command ended.
class TerminalSurface final : public OperatorSurface {
 public:
  explicit TerminalSurface(const SurfaceOutput& output);

  void SetEnabled(Control control, bool enabled) override;
  void SetText(Control, const std::string&) override {}
  void SetTitle(const std::string&) override {}
  void ClearLog(Log) override {}
  void AddLogLine(Log log, const std::string& text) override;
  std::optional<std::string> RunOpenDialog() override { return image_; }
  void ShowProgress(std::int64_t done, std::int64_t total) override;
  void RunEnded(RunOutcome outcome) override;
  void ConnectEnded(const ConnectOutcome& outcome) override { connected_ = outcome; }
  void CaptureEnded(const CaptureEnd& end) override { capture_ = end; }
  void EraseEnded(const EraseEnd& end) override { erase_ = end; }
  void ResetAnswered(int status) override { reset_ = status; }

  // What the file dialog answers.
  void SetImage(std::string path) { image_ = std::move(path); }
  std::optional<RunOutcome> Outcome() const { return outcome_; }
  // How the last open of the port ended.
  const std::optional<ConnectOutcome>& Connected() const { return connected_; }
  // How the capture, the erase and the reset last started ended, once they have.
  const std::optional<CaptureEnd>& Capture() const { return capture_; }
  void ForgetCapture() { capture_.reset(); }
  const std::optional<EraseEnd>& Erase() const { return erase_; }
  // The status word of the answer "Device Reset".
  const std::optional<int>& ResetStatus() const { return reset_; }
  void ForgetReset() { reset_.reset(); }
  std::int64_t BlocksDone() const { return blocksDone_; }
  ProgressLine& Progress() { return progress_; }

 private:
  void WriteLog(const char* which, const std::string& text);

  SurfaceOutput output_;
  ProgressLine progress_;
  std::optional<std::string> image_;
  std::optional<RunOutcome> outcome_;
  std::optional<ConnectOutcome> connected_;
  std::optional<CaptureEnd> capture_;
  std::optional<EraseEnd> erase_;
  std::optional<int> reset_;
  std::int64_t blocksDone_ = 0;
};

}  // namespace corvane::flash
