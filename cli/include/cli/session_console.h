// Where a session's surface writes: a console of one port's streams or of a
// board's share of several, and how a log line is written to a stream.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/progress_line.h"
#include "control/operator_surface.h"

namespace corvane::flash {

// A log line as written to a stream: one line, whatever a received line held,
// and on a terminal nothing that could act on it (ShownLine, as the window's
// logs show it but for the terminal's part).
std::string StreamLine(const std::string& text, bool terminal);

// A line of the --log file: the local date and time to the millisecond (the
// log outlives the day), which log, the text, a newline.
std::string LogFileLine(const char* which, const std::string& text);

// Where one session's surface shows what the handlers tell it: the streams of
// the one port, or a board's share of the streams of several.
class SessionConsole {
 public:
  virtual ~SessionConsole() = default;
  // A line the handlers added to the status log or the response log.
  virtual void LogLine(Log log, const std::string& text) = 0;
  // The progress of a programming run (total 0: no run to show), and its end.
  virtual void Progress(std::int64_t done, std::int64_t total) = 0;
  virtual void RunEnded() = 0;
  // One of corvane-flash's own messages for stderr, without "corvane-flash: ".
  virtual void Error(const std::string& text) = 0;
  // One that says again what the status lines have just said (a port that
  // could not be opened): written only where those lines do not reach the
  // same file as stderr, so that a reader of both sees it once.
  virtual void ErrorAlsoInStatus(const std::string& text) { Error(text); }
  // When the session's loop is to come back to draw an update held back, and
  // drawing it then; a console that draws on its own thread needs neither.
  virtual std::optional<std::chrono::steady_clock::time_point> ProgressDue() const {
    return std::nullopt;
  }
  virtual void Tick(std::chrono::steady_clock::time_point) {}
};

// Where the console of the one port writes.
struct SurfaceOutput {
  std::FILE* status = nullptr;       // status lines (and response lines with verbose); null: none
  bool statusIsTerminal = false;     // the status stream is a terminal
  bool responses = false;            // the response lines too
  std::FILE* log = nullptr;          // both logs, whole and time-stamped; null: none
  bool statusReachesErrors = false;  // the status lines go to the same file as stderr
  std::FILE* progress = nullptr;     // the progress line
  bool progressEnabled = false;      // the line, redrawn in place on a terminal
  bool progressLines = false;        // plain lines at each tenth instead (no terminal)
};

// The one port's console: the lines on their streams as they come, the
// progress line redrawn in place on its terminal, or plain progress lines.
class StreamConsole final : public SessionConsole {
 public:
  explicit StreamConsole(const SurfaceOutput& output);

  void LogLine(Log log, const std::string& text) override;
  void Progress(std::int64_t done, std::int64_t total) override;
  void RunEnded() override;
  void Error(const std::string& text) override;
  void ErrorAlsoInStatus(const std::string& text) override;
  std::optional<std::chrono::steady_clock::time_point> ProgressDue() const override;
  void Tick(std::chrono::steady_clock::time_point now) override;

 private:
  void TellFailures();
  void WriteMark(const std::optional<std::string>& line);

  SurfaceOutput output_;
  ProgressLine progress_;
  ProgressMarks marks_;
};

}  // namespace corvane::flash
