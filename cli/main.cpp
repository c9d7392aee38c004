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
#include "cli/port_given_twice.h"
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
  const std::vector<std::string> ports = ListSerialPorts();
  if (options.json) {
    std::printf("%s\n", PortsJson(ports).c_str());
  } else {
    for (const std::string& port : ports) std::printf("%s\n", port.c_str());
  }
  return ExitStatus(Outcome::Complete);
}

// Where the sessions of several boards write together.
SharedStreams StreamsOf(const FlashOptions& options, std::FILE* log) {
  SharedStreams streams;
  streams.status = options.quiet ? nullptr : (options.json ? stderr : stdout);
  streams.statusIsTerminal = streams.status != nullptr && IsTerminal(streams.status);
  streams.responses = options.verbose;
  streams.log = log;
  streams.progress = !options.quiet && EnableCursorMovement(stderr) ? stderr : nullptr;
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
  // Two names of one device would be two sessions fighting over one board.
  if (const std::optional<std::string> twice = PortGivenTwice(options.ports)) {
    std::fprintf(stderr, "corvane-flash: the port %s is given twice\nTry 'corvane-flash --help'.\n",
                 twice->c_str());
    return UsageError(options.json);
  }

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
  output.log = log;
  output.progress = stderr;
  output.progressEnabled = !options.quiet && IsTerminal(stderr);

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
