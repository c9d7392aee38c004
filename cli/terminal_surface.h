#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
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
// the progress of a run, and what the run's end tells. The controls only keep
// their texts: the port name and speed are read back from them.
class TerminalSurface final : public OperatorSurface {
 public:
  explicit TerminalSurface(const SurfaceOutput& output);

  void SetEnabled(Control control, bool enabled) override;
  void SetText(Control control, const std::string& text) override;
  std::string Text(Control control) const override;
  void SetTitle(const std::string&) override {}
  void ClearLog(Log) override {}
  void AddLogLine(Log log, const std::string& text) override;
  std::optional<std::string> RunOpenDialog() override { return image_; }
  void ShowProgress(std::int64_t done, std::int64_t total) override;
  void RunEnded(RunOutcome outcome) override;

  // What the file dialog answers.
  void SetImage(std::string path) { image_ = std::move(path); }
  std::optional<RunOutcome> Outcome() const { return outcome_; }
  std::int64_t BlocksDone() const { return blocksDone_; }
  ProgressLine& Progress() { return progress_; }

 private:
  void WriteLog(const char* which, const std::string& text);

  SurfaceOutput output_;
  ProgressLine progress_;
  std::map<Control, std::string> texts_;
  std::optional<std::string> image_;
  std::optional<RunOutcome> outcome_;
  std::int64_t blocksDone_ = 0;
};

}  // namespace corvane::flash
