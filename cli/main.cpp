// corvane-flash: the utility's handlers behind a terminal, for scripts, build
// servers and production lines.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/checked_output.h"
#include "cli/exit_status.h"
#include "cli/flash_options.h"
#include "cli/flash_session.h"
#include "cli/gang.h"
#include "cli/json_report.h"
#include "cli/ledger.h"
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

OutputChecks& Checks() { return OutputChecks::Process(); }

// What could not be written and has not been said yet, each once.
void TellFailures() {
  for (const std::string& message : Checks().TakeMessages()) {
    WriteOut(stderr, "corvane-flash: " + message + "\n");
  }
}

// The exit status, unless something could not be written: then that says it.
int Checked(int status) {
  TellFailures();
  return Checks().FirstFailure() ? ExitStatus(Outcome::WriteError) : status;
}

int Finish(bool json, const Report& report) {
  if (json) WriteOut(stdout, ReportJson(report) + "\n");
  return Checked(ExitStatus(report.outcome));
}

// Ended before any port was touched: the report holds the outcome alone.
int UsageError(bool json, const std::string& reason) {
  Report report;
  report.outcome = Outcome::Usage;
  report.reason = reason;
  return Finish(json, report);
}

int Ports(const FlashOptions& options) {
  return Checked(ListPorts(options, ListSerialPorts(), stdout, IsTerminal(stdout), stderr));
}

// Every write to the three streams is checked; one that holds what the line
// keeps (stdout: the records, the status lines or the JSON) also stops the
// work when it fails.
void WatchOutputs(const FlashOptions& options, std::FILE* log) {
  const char* out = "the status lines";
  if (options.command == Command::Station) {
    out = "the records";
  } else if (options.json) {
    out = "the report";
  }
  Checks().Watch(stdout, out, true);
  Checks().Watch(stderr, options.json && !options.quiet ? "the status lines" : "the messages",
                 false);
  if (log != nullptr) Checks().Watch(log, "the log", false);
}

// While it lives, an output that fails stops the work as an interrupt would.
class StopOnFailure {
 public:
  explicit StopOnFailure(InterruptWatch& watch) {
    Checks().OnStop([&watch](const std::string& message) { watch.Stop(message); });
  }
  ~StopOnFailure() { Checks().OnStop({}); }
  StopOnFailure(const StopOnFailure&) = delete;
  StopOnFailure& operator=(const StopOnFailure&) = delete;
};

// A second signal: the records and the summary now, without waiting for
// the sessions to close their ports.
void CloseOnSignalAgain(InterruptWatch& watch, Ledger& ledger) {
  watch.OnSignalAgain([&watch, &ledger] { std::_Exit(ledger.Close(watch.Cause())); });
}

bool AnyInterrupted(const std::vector<BoardReport>& boards) {
  for (const BoardReport& board : boards) {
    if (board.report.outcome == Outcome::Interrupted) return true;
  }
  return false;
}

// "Interrupted" once, when a signal stopped the work (an output that
// failed has said so itself).
void SayInterrupted(const InterruptWatch& watch, const std::vector<BoardReport>& boards) {
  if (watch.Signal() != 0 && AnyInterrupted(boards)) WriteOut(stderr, "Interrupted\n");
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

// The last words of a command that is not a station, whatever ends it: what
// could not be written, "Interrupted", then with --json the object that
// json makes of the boards (and what its own write could not).
std::function<void(const std::vector<BoardReport>&, const Tally&)> CloseWith(
    const InterruptWatch& watch, bool json,
    std::function<std::string(const std::vector<BoardReport>&)> object) {
  return [&watch, json, object = std::move(object)](const std::vector<BoardReport>& boards,
                                                    const Tally&) {
    TellFailures();
    SayInterrupted(watch, boards);
    if (json) WriteOut(stdout, object(boards) + "\n");
    TellFailures();
  };
}

// The command on several ports at once: a line of --json for all of them,
// and the exit status of the first board that did not complete.
int Gang(const FlashOptions& options, std::FILE* log) {
  Ledger ledger;
  WakeList wakes;
  // Before any other thread: the signals are taken by the watch alone.
  InterruptWatch watch([&wakes] { wakes.WakeAll(); });
  StopOnFailure stops(watch);
  Ledger::Writers writers;
  writers.close = CloseWith(watch, options.json, [](const std::vector<BoardReport>& boards) {
    std::optional<Outcome> outcome;
    if (Checks().FirstFailure()) outcome = Outcome::WriteError;
    return BoardsJson(boards, outcome);
  });
  writers.status = [](const std::vector<BoardReport>& boards, const Tally&) {
    return ExitStatus(FirstFailure(boards));
  };
  ledger.SetWriters(std::move(writers));
  CloseOnSignalAgain(watch, ledger);
  {
    SharedConsole console(StreamsOf(options, log), SharedConsole::Rows::Kept);
    RunGang(options, console, watch, wakes, ledger);
  }
  const int status = ledger.Close(watch.Cause());
  if (log != nullptr) std::fclose(log);
  return Checked(status);
}

int Station(const FlashOptions& options, std::FILE* log) {
  Ledger ledger;
  WakeList wakes;
  InterruptWatch watch([&wakes] { wakes.WakeAll(); });
  StopOnFailure stops(watch);
  CloseOnSignalAgain(watch, ledger);
  const int status = RunStation(options, StreamsOf(options, log), watch, wakes, ledger);
  if (log != nullptr) std::fclose(log);
  return Checked(status);
}

// The command on one port: its report with --json, "Interrupted" on stderr
// when a signal stopped it.
int OneBoard(const FlashOptions& options, std::FILE* log) {
  SurfaceOutput output;
  output.status = options.quiet ? nullptr : (options.json ? stderr : stdout);
  output.statusIsTerminal = output.status != nullptr && IsTerminal(output.status);
  output.responses = options.verbose;
  output.statusReachesErrors = output.status != nullptr && SameFile(output.status, stderr);
  output.log = log;
  output.progress = stderr;
  output.progressEnabled = ShowsProgress(options) && IsTerminal(stderr);
  output.progressLines = ShowsProgress(options) && !IsTerminal(stderr);

  Ledger ledger;
  SerialPort port;
  // Before any other thread: the signals are taken by the watch alone.
  InterruptWatch watch([&port] { port.WakeReader(); });
  StopOnFailure stops(watch);
  Ledger::Writers writers;
  writers.close = CloseWith(watch, options.json, [](const std::vector<BoardReport>& boards) {
    Report report = boards.empty() ? Report{} : boards.front().report;
    // The object names the command's end, as the exit status does.
    if (const std::optional<std::string> failure = Checks().FirstFailure()) {
      report.outcome = Outcome::WriteError;
      report.reason = *failure;
    }
    return ReportJson(report);
  });
  writers.status = [](const std::vector<BoardReport>& boards, const Tally&) {
    return boards.empty() ? ExitStatus(Outcome::Complete)
                          : ExitStatus(boards.front().report.outcome);
  };
  ledger.SetWriters(std::move(writers));
  CloseOnSignalAgain(watch, ledger);
  const Ledger::Board board = ledger.Begin(options.port);
  {
    StreamConsole console(output);
    FlashSession session(options, console, port, watch);
    session.Track([&](const Report& sofar) { ledger.Update(board, sofar); });
    ledger.End(board, session.Run());
  }
  const int status = ledger.Close(watch.Cause());
  if (log != nullptr) std::fclose(log);
  return Checked(status);
}

// The command line read: the options to run with, or the exit status of one
// that runs nothing (a usage error, --help, --version).
std::variant<FlashOptions, int> ReadCommandLine(int argc, char** argv) {
  const char* env = std::getenv("CORVANE_PORT");
  const ParsedOptions parsed =
      ParseFlashOptions(std::vector<std::string>(argv + 1, argv + argc),
                        env != nullptr ? std::optional<std::string>(env) : std::nullopt);
  if (!parsed.options) {
    Checks().Watch(stdout, "the report", false);
    Checks().Watch(stderr, "the messages", false);
    WriteOut(stderr, "corvane-flash: " + parsed.error + "\nTry 'corvane-flash --help'.\n");
    return UsageError(parsed.json, parsed.error);
  }
  const FlashOptions& options = *parsed.options;
  if (options.help || options.version || options.command == Command::Ports) {
    Checks().Watch(stdout, "the output", false);
    Checks().Watch(stderr, "the messages", false);
  }
  if (options.help) {
    WriteOut(stdout, FlashUsage());
    return Checked(0);
  }
  if (options.version) {
    WriteOut(stdout, std::string("corvane-flash ") + CORVANE_VERSION + "\n");
    return Checked(0);
  }
  return options;
}

// --log opened, or null without it; the exit status when it cannot be.
std::variant<std::FILE*, int> OpenLog(const FlashOptions& options) {
  if (!options.logPath) return static_cast<std::FILE*>(nullptr);
  const OpenedForAppend opened = OpenForAppend(*options.logPath);
  if (opened.file != nullptr) return opened.file;
  Checks().Watch(stdout, "the report", false);
  Checks().Watch(stderr, "the messages", false);
  const std::string reason = "cannot open the log " + *options.logPath + ": " + opened.reason;
  WriteOut(stderr, "corvane-flash: " + reason + "\n");
  return UsageError(options.json, reason);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that has gone (`| head -1`) makes a write fail, which is then
  // said once: it never ends the program by a signal.
  IgnoreBrokenPipe();
  const std::variant<FlashOptions, int> read = ReadCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&read)) return *status;
  const FlashOptions& options = std::get<FlashOptions>(read);
  if (options.command == Command::Ports) return Ports(options);
  const std::variant<std::FILE*, int> log = OpenLog(options);
  if (const int* status = std::get_if<int>(&log)) return *status;
  WatchOutputs(options, std::get<std::FILE*>(log));

  if (options.command == Command::Station) return Station(options, std::get<std::FILE*>(log));
  if (options.ports.size() > 1) return Gang(options, std::get<std::FILE*>(log));
  return OneBoard(options, std::get<std::FILE*>(log));
}
