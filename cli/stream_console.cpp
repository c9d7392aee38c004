// How corvane-flash writes a line to a stream, and the one port's console.
#include <algorithm>
#include <chrono>
#include <ctime>

#include "cli/checked_output.h"
#include "cli/session_console.h"
#include "host/local_time.h"
#include "protocol/shown_line.h"

namespace corvane::flash {

std::string StreamLine(const std::string& text, bool terminal) {
  return ShownLine(text, terminal ? ShownOn::Terminal : ShownOn::File);
}

std::string LogFileLine(const char* which, const std::string& text) {
  const auto now = std::chrono::system_clock::now();
  // Seconds and milliseconds come from the same reading of the clock, so a second that turns over
  // in between cannot mix them.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  const std::tm local = LocalTime(std::chrono::system_clock::to_time_t(now));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char head[64];
  std::snprintf(head, sizeof head, "%s.%03d %s ", stamp, static_cast<int>(ms.count() % 1000),
                which);
  return head + StreamLine(text, false) + "\n";
}

StreamConsole::StreamConsole(const SurfaceOutput& output)
    : output_(output), progress_(output.progress, output.progress && output.progressEnabled) {}

void StreamConsole::LogLine(Log log, const std::string& text) {
  const bool status = log == Log::StatusLog;
  if (output_.log != nullptr &&
      !WriteOut(output_.log, LogFileLine(status ? "status  " : "response", text))) {
    TellFailures();
  }
  if (output_.status == nullptr || (!status && !output_.responses)) return;
  // The two never share a line: a status line keeps the progress shown so far
  // above it, a response line makes way for it to be drawn again below.
  if (status) {
    progress_.Finish(ProgressLine::Clock::now());
  } else {
    progress_.Clear();
  }
  if (!WriteOut(output_.status, StreamLine(text, output_.statusIsTerminal) + "\n")) TellFailures();
}

void StreamConsole::Progress(std::int64_t done, std::int64_t total) {
  const auto now = ProgressLine::Clock::now();
  progress_.Show(done, total, now);
  if (output_.progressLines) WriteMark(marks_.Show(done, total, now));
}

void StreamConsole::RunEnded() {
  const auto now = ProgressLine::Clock::now();
  progress_.Finish(now);
  if (output_.progressLines) WriteMark(marks_.Finish(now));
}

void StreamConsole::Error(const std::string& text) {
  progress_.Clear();
  WriteOut(stderr, "corvane-flash: " + text + "\n");
}

// Said on stderr, each once, below the progress shown so far.
void StreamConsole::TellFailures() {
  const std::vector<std::string> messages = OutputChecks::Process().TakeMessages();
  if (messages.empty()) return;
  progress_.Finish(ProgressLine::Clock::now());
  for (const std::string& message : messages) WriteOut(stderr, "corvane-flash: " + message + "\n");
}

void StreamConsole::ErrorAlsoInStatus(const std::string& text) {
  if (!output_.statusReachesErrors) Error(text);
}

std::optional<std::chrono::steady_clock::time_point> StreamConsole::ProgressDue() const {
  const auto line = progress_.NextDue();
  const auto mark = output_.progressLines ? marks_.NextDue() : std::nullopt;
  if (!line || !mark) return line ? line : mark;
  return std::min(*line, *mark);
}

void StreamConsole::Tick(std::chrono::steady_clock::time_point now) {
  progress_.Tick(now);
  if (output_.progressLines) WriteMark(marks_.Tick(now));
}

void StreamConsole::WriteMark(const std::optional<std::string>& line) {
  if (!line || output_.progress == nullptr) return;
  if (!WriteOut(output_.progress, *line + "\n")) TellFailures();
}

}  // namespace corvane::flash
