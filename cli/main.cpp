// corvane-flash: the utility's handlers behind a terminal, for scripts, build
// servers and production lines.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/flash_options.h"
#include "cli/flash_session.h"
#include "cli/gang.h"
#include "cli/json_report.h"
#include "cli/ports_command.h"
#include "cli/session_console.h"
#include "cli/shared_console.h"
#include "cli/station.h"
#include "cli/wake_list.h"
#include "corvane_version.h"
#include "host/interrupt_watch.h"
#include "host/terminal.h"
#include "serial/port_list.h"
#include "serial/serial_port.h"

namespace {

using namespace corvane;
using namespace corvane::flash;

int Finish(bool json, const Report& report) {
  if (json) {
    std::printf("%s\n", ReportJson(report).c_str());
    std::fflush(stdout);
  }
  return ExitStatus(report.outcome);
}

// Ended before any port was touched: the report holds the outcome alone.
int UsageError(bool json) {
  Report report;
  report.outcome = Outcome::Usage;
  return Finish(json, report);
}

int Ports(const FlashOptions& options) {
  return ListPorts(options, ListSerialPorts(), stdout, IsTerminal(stdout), stderr);
}

// Whether a run's progress is shown at all.
bool ShowsProgress(const FlashOptions& options) {
  switch (options.progress) {
    case ProgressMode::Always:
      return true;
    case ProgressMode::Never:
      return false;
    case ProgressMode::Auto:
      break;
  }
  return !options.quiet;
}

// Where the sessions of several boards write together.
SharedStreams StreamsOf(const FlashOptions& options, std::FILE* log) {
  SharedStreams streams;
  streams.status = options.quiet ? nullptr : (options.json ? stderr : stdout);
  streams.statusIsTerminal = streams.status != nullptr && IsTerminal(streams.status);
  streams.statusReachesErrors = streams.status != nullptr && SameFile(streams.status, stderr);
  streams.responses = options.verbose;
  streams.log = log;
  const bool progress = ShowsProgress(options);
  streams.progress = progress && EnableCursorMovement(stderr) ? stderr : nullptr;
  // Where no block of rows can be drawn: plain lines.
  streams.progressLines = progress && streams.progress == nullptr ? stderr : nullptr;
  streams.progressLinesIsTerminal = IsTerminal(stderr);
  streams.errors = stderr;
  streams.errorsIsTerminal = IsTerminal(stderr);
  streams.records = stdout;
  streams.recordsIsTerminal = IsTerminal(stdout);
  return streams;
}

// The command on several ports at once: a line of --json for all of them,
// and the exit status of the first board that did not complete.
int Gang(const FlashOptions& options, std::FILE* log) {
  WakeList wakes;
  // Before any other thread: the signals are taken by the watch alone.
  InterruptWatch watch([&wakes] { wakes.WakeAll(); });
  std::vector<BoardReport> boards;
  {
    SharedConsole console(StreamsOf(options, log), SharedConsole::Rows::Kept);
    boards = RunGang(options, console, watch, wakes);
  }
  if (log != nullptr) std::fclose(log);
  for (const BoardReport& board : boards) {
    if (board.report.outcome == Outcome::Interrupted) {
      std::fprintf(stderr, "Interrupted\n");
      std::fflush(stderr);
      break;
    }
  }
  if (options.json) {
    std::printf("%s\n", BoardsJson(boards).c_str());
    std::fflush(stdout);
  }
  return ExitStatus(FirstFailure(boards));
}

int Station(const FlashOptions& options, std::FILE* log) {
  WakeList wakes;
  InterruptWatch watch([&wakes] { wakes.WakeAll(); });
  const int status = RunStation(options, StreamsOf(options, log), watch, wakes);
  if (log != nullptr) std::fclose(log);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("CORVANE_PORT");
  const ParsedOptions parsed =
      ParseFlashOptions(std::vector<std::string>(argv + 1, argv + argc),
                        env != nullptr ? std::optional<std::string>(env) : std::nullopt);
  if (!parsed.options) {
    std::fprintf(stderr, "corvane-flash: %s\nTry 'corvane-flash --help'.\n", parsed.error.c_str());
    return UsageError(parsed.json);
  }
  const FlashOptions& options = *parsed.options;
  if (options.help) {
    std::printf("%s", FlashUsage().c_str());
    return 0;
  }
  if (options.version) {
    std::printf("corvane-flash %s\n", CORVANE_VERSION);
    return 0;
  }
  if (options.command == Command::Ports) return Ports(options);

  std::FILE* log = nullptr;
  if (options.logPath) {
    log = OpenForAppend(*options.logPath);
    if (log == nullptr) {
      std::fprintf(stderr, "corvane-flash: cannot open the log %s: %s\n", options.logPath->c_str(),
                   std::strerror(errno));
      return UsageError(options.json);
    }
  }

  if (options.command == Command::Station) return Station(options, log);
  if (options.ports.size() > 1) return Gang(options, log);

  SurfaceOutput output;
  output.status = options.quiet ? nullptr : (options.json ? stderr : stdout);
  output.statusIsTerminal = output.status != nullptr && IsTerminal(output.status);
  output.responses = options.verbose;
  output.statusReachesErrors = output.status != nullptr && SameFile(output.status, stderr);
  output.log = log;
  output.progress = stderr;
  output.progressEnabled = ShowsProgress(options) && IsTerminal(stderr);
  output.progressLines = ShowsProgress(options) && !IsTerminal(stderr);

  SerialPort port;
  // Before any other thread: the signals are taken by the watch alone.
  InterruptWatch watch([&port] { port.WakeReader(); });
  Report report;
  {
    StreamConsole console(output);
    FlashSession session(options, console, port, watch);
    report = session.Run();
  }
  if (log != nullptr) std::fclose(log);
  if (report.outcome == Outcome::Interrupted) {
    std::fprintf(stderr, "Interrupted\n");
    std::fflush(stderr);
  }
  return Finish(options.json, report);
}
