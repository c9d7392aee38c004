// corvane-flash's command line: its commands and options read into the
// options the sessions run with, or the usage error in the program's words.
#include "cli/flash_options.h"

#include "cli/exit_status.h"
#include "cli/given_ports.h"
#include "flash_command_line.h"

namespace corvane::flash {
namespace {

using cmdline::UsageError;

constexpr const char* kAbout =
    "Works the bootloader of a PIC target over a serial line, without a window.";

// The whole command line, its commands in the order the help lists them.
std::vector<FlashCommand> DeclareFlashCommandLine(cmdline::CommandLine& line, FlashReading& r) {
  std::vector<FlashCommand> commands = {DeclarePorts(line), DeclareCapture(line),
                                        DeclareErase(line), DeclareProgram(line, r),
                                        DeclareReset(line), DeclareStation(line, r)};
  DeclareCommonOptions(line, r);
  line.Footer(
      "The status lines go to stdout, a run's progress to stderr.\n"
      "\n"
      "Exit status:\n" +
      ExitStatusTable() + "\nThe manual: man corvane-flash");
  return commands;
}

// Every --port, or else CORVANE_PORT's names. A station is told its jig's
// ports on the command line, never by the environment a shell may keep from
// another job.
std::vector<std::string> PortsOf(const FlashOptions& o, const std::vector<std::string>& given,
                                 const std::optional<std::string>& envPort) {
  std::vector<std::string> ports = given;
  if (ports.empty() && o.command != Command::Station && envPort && !envPort->empty()) {
    // Names separated by commas, blanks around each dropped.
    const auto names = cmdline::ReadNameList(*envPort, ',');
    if (!names) throw UsageError("CORVANE_PORT holds an empty port name: \"" + *envPort + "\"");
    ports = *names;
  }
  if (o.command == Command::Station) {
    if (o.watch && !ports.empty()) throw UsageError("--watch and --port exclude each other");
  } else if (ports.empty()) {
    throw UsageError("no port given: use --port NAME or set CORVANE_PORT");
  }
  return ports;
}

const FlashCommand& CommandGiven(const cmdline::Reading& reading,
                                 const std::vector<FlashCommand>& commands) {
  for (const std::string& stray : reading.strays) {
    if (stray != "--") throw UsageError("unknown command \"" + stray + "\"");
  }
  for (const FlashCommand& command : commands) {
    if (command.app == reading.command) return command;
  }
  throw UsageError("no command given");
}

// What the command line says, judged in the order the usage errors are named.
FlashOptions Judge(const cmdline::Reading& reading, const std::vector<FlashCommand>& commands,
                   const FlashReading& r, const std::optional<std::string>& envPort) {
  if (!reading.error.empty()) throw UsageError(reading.error);
  FlashOptions o = r.options;
  if (o.help || o.version) return o;
  if (o.verbose && o.quiet) throw UsageError("--verbose and --quiet exclude each other");
  const FlashCommand& command = CommandGiven(reading, commands);
  o.command = command.command;
  command.judge(reading.operands, o);
  if (o.command == Command::Ports) return o;
  o.ports = PortsOf(o, r.ports, envPort);
  if (std::string problem = GivenPortsProblem(o.ports); !problem.empty()) {
    throw UsageError(problem);
  }
  if (o.ports.size() == 1) o.port = o.ports.front();
  return o;
}

}  // namespace

ParsedOptions ParseFlashOptions(const std::vector<std::string>& args,
                                const std::optional<std::string>& envPort) {
  FlashReading r;
  cmdline::CommandLine line("corvane-flash", kAbout);
  const std::vector<FlashCommand> commands = DeclareFlashCommandLine(line, r);
  const cmdline::Reading reading = line.Parse(args);
  ParsedOptions result;
  // Known also after a usage error, which is then reported as JSON too.
  result.json = r.options.json;
  try {
    result.options = Judge(reading, commands, r, envPort);
  } catch (const UsageError& e) {
    result.error = e.what();
  }
  return result;
}

std::vector<std::string> FlashOptionNames() {
  FlashReading r;
  cmdline::CommandLine line("corvane-flash", kAbout);
  DeclareFlashCommandLine(line, r);
  return line.OptionNames();
}

std::string FlashUsage() {
  FlashReading r;
  cmdline::CommandLine line("corvane-flash", kAbout);
  DeclareFlashCommandLine(line, r);
  return line.Help();
}

}  // namespace corvane::flash
