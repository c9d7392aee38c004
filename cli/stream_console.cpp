#include <chrono>
#include <ctime>

#include "cli/session_console.h"
#include "host/local_time.h"
#include "protocol/shown_line.h"

namespace corvane::flash {

std::string StreamLine(const std::string& text, bool terminal) {
  return ShownLine(text, terminal ? ShownOn::Terminal : ShownOn::File);
}

std::string LogFileLine(const char* which, const std::string& text) {
  const auto now = std::chrono::system_clock::now();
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
  if (output_.log != nullptr) {
    const std::string line = LogFileLine(status ? "status  " : "response", text);
    std::fwrite(line.data(), 1, line.size(), output_.log);
    std::fflush(output_.log);
  }
  if (output_.status == nullptr || (!status && !output_.responses)) return;
  // The two never share a line: a status line keeps the progress shown so far
  // above it, a response line makes way for it to be drawn again below.
  if (status) {
    progress_.Finish(ProgressLine::Clock::now());
  } else {
    progress_.Clear();
  }
  const std::string line = StreamLine(text, output_.statusIsTerminal) + "\n";
  std::fwrite(line.data(), 1, line.size(), output_.status);
  std::fflush(output_.status);
}

void StreamConsole::Progress(std::int64_t done, std::int64_t total) {
  progress_.Show(done, total, ProgressLine::Clock::now());
}

void StreamConsole::RunEnded() { progress_.Finish(ProgressLine::Clock::now()); }

void StreamConsole::Error(const std::string& text) {
  std::fprintf(stderr, "corvane-flash: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace corvane::flash
