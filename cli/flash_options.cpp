#include "cli/flash_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "cli/exit_status.h"
#include "host/device_watch.h"
#include "protocol/line_speed.h"
#include "protocol/option_words.h"
#include "serial/port_name.h"

namespace corvane::flash {
namespace {

// A day is longer than any capture anyone waits for, and keeps the sum with
// the clock's now far from overflowing.
constexpr double kMaxWaitSeconds = 86'400;

// Whole or decimal seconds, e.g. 30 or 0.5.
bool ParseSeconds(const std::string& text, double& out) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value > kMaxWaitSeconds) {
    return false;
  }
  out = value;
  return true;
}

std::optional<ProgressMode> ParseProgressMode(const std::string& text) {
  if (text == "auto") return ProgressMode::Auto;
  if (text == "always") return ProgressMode::Always;
  if (text == "never") return ProgressMode::Never;
  return std::nullopt;
}

std::optional<EraseKind> ParseEraseKind(const std::string& text) {
  if (text == "all") return EraseKind::All;
  if (text == "program") return EraseKind::Program;
  if (text == "data") return EraseKind::Data;
  return std::nullopt;
}

// The command words; each option that only one command takes names it.
struct CommandWord {
  const char* word;
  Command command;
};
constexpr CommandWord kCommands[] = {
    {"ports", Command::Ports},     {"capture", Command::Capture}, {"erase", Command::Erase},
    {"program", Command::Program}, {"reset", Command::Reset},     {"station", Command::Station},
};
// An option that belongs to one or two commands (None fills the second place).
struct CommandOption {
  const char* name;
  Command commands[2];
};
constexpr CommandOption kCommandOptions[] = {
    {"--erase", {Command::Program, Command::Station}},
    {"--no-reset", {Command::Program, Command::Station}},
    {"--watch", {Command::Station, Command::None}},
};

std::optional<Command> ParseCommand(const std::string& text) {
  for (const CommandWord& c : kCommands) {
    if (text == c.word) return c.command;
  }
  return std::nullopt;
}

const char* CommandWordOf(Command command) {
  for (const CommandWord& c : kCommands) {
    if (c.command == command) return c.word;
  }
  return "";
}

// "program", or "program and station".
std::string CommandWordsOf(const CommandOption& option) {
  std::string words = CommandWordOf(option.commands[0]);
  if (option.commands[1] != Command::None) {
    words += std::string(" and ") + CommandWordOf(option.commands[1]);
  }
  return words;
}

bool Belongs(const CommandOption& option, Command command) {
  return option.commands[0] == command || option.commands[1] == command;
}

// What makes two port names the same port: "COM 1", "com1" and "COM  1" are
// one; any other name is a path, compared as written.
std::string PortKey(const std::string& name) {
  if (const auto number = ComPortNumber(name)) return "COM " + std::to_string(*number);
  return name;
}

// CORVANE_PORT's names: separated by commas, blanks around each dropped.
std::optional<std::vector<std::string>> SplitPortList(const std::string& text) {
  std::vector<std::string> names;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    std::string name = text.substr(from, comma == std::string::npos ? comma : comma - from);
    const std::size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    names.push_back(name);
    if (comma == std::string::npos) return names;
    from = comma + 1;
  }
}

// A usage error in the program's own words. The readers of the values throw
// it from inside CLI11's parse; CLI11's own texts are never shown.
struct UsageError {
  std::string text;
};

// What the options said, as CLI11 hands them over.
struct Reading {
  FlashOptions options;
  std::vector<std::string> ports;  // every --port, in order
};

// A flag takes no value: CLI11 hands a bare flag over as "true", and one
// given as --flag=VALUE as VALUE (so --flag=true reads as the bare flag).
void Flag(CLI::App& app, const std::string& names, const std::function<void()>& set) {
  CLI::Option* option = app.add_flag(names);
  option->each([set, name = option->get_name()](const std::string& value) {
    if (value != "true") throw UsageError{name + " takes no value"};
    set();
  });
}

void Flag(CLI::App& app, const std::string& names, bool& field) {
  Flag(app, names, [&field] { field = true; });
}

// An option with a value, as --name VALUE or --name=VALUE: read takes each
// value given, in order, or throws the usage error.
void Valued(CLI::App& app, const std::string& name,
            const std::function<void(const std::string&)>& read) {
  app.add_option(name)->each(read);
}

// Every option and what it does to the reading. Each may be given more than
// once; a later value overrides an earlier one, but each --port is one more port.
void DeclareOptions(CLI::App& app, Reading& r) {
  FlashOptions& o = r.options;
  app.set_help_flag();  // --help prints FlashUsage(), the program's own text
  // CLI11 leaves what it does not know to ParseFlashOptions: the command
  // words, and the unknown options, which it names.
  app.allow_extras();
  app.allow_windows_style_options(false);  // "/x" is a word on Windows too
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  Flag(app, "-h,--help", o.help);
  Flag(app, "--version", o.version);
  Flag(app, "--verbose", o.verbose);
  Flag(app, "--quiet", o.quiet);
  Flag(app, "--json", o.json);
  Valued(app, "--port", [&r](const std::string& v) {
    if (v.empty()) throw UsageError{"--port needs a port name"};
    r.ports.push_back(v);
  });
  Valued(app, "--baud", [&o](const std::string& v) {
    const auto speed = ParseUsableSpeed(v);
    if (!speed) {
      throw UsageError{"--baud expects a speed in baud, a whole number from 1 to " +
                       std::to_string(kMaxSpeed) + ", got \"" + v + "\""};
    }
    o.baud = *speed;
  });
  Valued(app, "--wait", [&o](const std::string& v) {
    if (!ParseSeconds(v, o.waitSeconds)) {
      throw UsageError{"--wait expects seconds from 0 (forever) to 86400, got \"" + v + "\""};
    }
  });
  Valued(app, "--progress", [&o](const std::string& v) {
    const auto mode = ParseProgressMode(v);
    if (!mode) throw UsageError{"--progress expects auto, always or never, got \"" + v + "\""};
    o.progress = *mode;
  });
  Valued(app, "--log", [&o](const std::string& v) {
    if (v.empty()) throw UsageError{"--log needs a file name"};
    o.logPath = v;
  });
  Valued(app, "--erase", [&o](const std::string& v) {
    const auto kind = ParseEraseKind(v);
    if (!kind) throw UsageError{"--erase expects all, program or data, got \"" + v + "\""};
    o.erase = *kind;
  });
  Flag(app, "--no-reset", [&o] { o.reset = false; });
  Valued(app, "--watch", [&o](const std::string& v) {
    if (v.empty()) throw UsageError{"--watch needs a folder"};
    o.watch = v;
  });
}

// What CLI11 left over, in order: the words (the command and its operands),
// the options it does not know and, where "--" ended the options, that mark
// and every word after it.
struct Leftovers {
  std::vector<std::string> words;
  std::optional<std::string> unknownOption;  // the first one
};

Leftovers SortLeftovers(const std::vector<std::string>& remaining) {
  Leftovers left;
  bool optionsEnded = false;
  for (const std::string& item : remaining) {
    if (!optionsEnded && item == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && item.size() > 1 && item.front() == '-') {
      if (!left.unknownOption) left.unknownOption = item;
    } else {
      left.words.push_back(item);
    }
  }
  return left;
}

}  // namespace

ParsedOptions ParseFlashOptions(const std::vector<std::string>& args,
                                const std::optional<std::string>& envPort) {
  ParsedOptions result;
  Reading reading;
  CLI::App app;
  DeclareOptions(app, reading);
  const auto fail = [&](std::string error) {
    result.error = std::move(error);
    return result;
  };

  std::vector<std::string> flags;
  std::vector<std::string> valued;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      (option->get_expected_max() == 0 ? flags : valued).push_back("--" + name);
    }
  }
  const OptionWords prepared = ReadOptionWords(args, flags, valued);
  std::string error = prepared.error;
  try {
    // As CLI11 takes them.
    std::vector<std::string> reversed(prepared.words.rbegin(), prepared.words.rend());
    app.parse(reversed);
  } catch (const UsageError& e) {
    if (error.empty()) error = e.text;
  } catch (const CLI::ArgumentMismatch&) {
    // CLI11 gives an option that needs a value the next word, whatever it is:
    // it runs out only when that option is the last word.
    const std::string& last = args.back();
    if (error.empty()) error = last.substr(0, last.find('=')) + " needs a value";
  } catch (const CLI::ParseError& e) {
    if (error.empty()) error = e.what();
  }
  // Read before anything fails: a usage error is reported as JSON too.
  result.json = app.count("--json") > 0;
  const Leftovers left = SortLeftovers(app.remaining());
  if (left.unknownOption) return fail("unknown option \"" + *left.unknownOption + "\"");
  if (!error.empty()) return fail(error);

  FlashOptions o = reading.options;
  if (o.help || o.version) {
    result.options = o;
    return result;
  }
  if (o.verbose && o.quiet) return fail("--verbose and --quiet exclude each other");
  const std::vector<std::string>& words = left.words;
  if (words.empty()) return fail("no command given");
  const auto command = ParseCommand(words.front());
  if (!command) return fail("unknown command \"" + words.front() + "\"");
  o.command = *command;
  const std::size_t operands = words.size() - 1;

  switch (o.command) {
    case Command::Erase: {
      if (operands != 1) return fail("erase needs one of all, program or data");
      const auto kind = ParseEraseKind(words[1]);
      if (!kind) return fail("erase expects all, program or data, got \"" + words[1] + "\"");
      o.erase = *kind;
      break;
    }
    case Command::Program:
    case Command::Station: {
      const std::string word = words.front();
      if (operands != 1) return fail(word + " needs one image file");
      if (words[1].empty()) return fail(word + " needs an image file name");
      o.image = words[1];
      break;
    }
    default:
      if (operands != 0) {
        return fail(words.front() + " takes no arguments, got \"" + words[1] + "\"");
      }
  }
  for (const CommandOption& c : kCommandOptions) {
    if (app.count(c.name) > 0 && !Belongs(c, o.command)) {
      return fail(std::string(c.name) + " belongs to " + CommandWordsOf(c));
    }
  }
  if (o.command == Command::Ports) {
    result.options = o;
    return result;
  }
  o.ports = reading.ports;
  // A station is told its jig's ports on the command line, never by the
  // environment a shell may keep from another job.
  if (o.ports.empty() && o.command != Command::Station && envPort && !envPort->empty()) {
    const auto names = SplitPortList(*envPort);
    if (!names) return fail("CORVANE_PORT holds an empty port name: \"" + *envPort + "\"");
    o.ports = *names;
  }
  if (o.command == Command::Station) {
    if (o.watch && !o.ports.empty()) return fail("--watch and --port exclude each other");
  } else if (o.ports.empty()) {
    return fail("no port given: use --port NAME or set CORVANE_PORT");
  }
  std::vector<std::string> keys;
  for (const std::string& port : o.ports) {
    const std::string key = PortKey(port);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
      return fail("the port " + port + " is given twice");
    }
    keys.push_back(key);
  }
  if (o.ports.size() == 1) o.port = o.ports.front();
  result.options = o;
  return result;
}

std::vector<std::string> FlashOptionNames() {
  Reading reading;
  CLI::App app;
  DeclareOptions(app, reading);
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) names.push_back(option->get_name());
  return names;
}

std::string FlashUsage() {
  return "usage: corvane-flash [options] COMMAND\n"
         "Works the bootloader of a PIC target over a serial line, without a window.\n"
         "\n"
         "Commands:\n"
         "  ports                     list the serial ports present; with --verbose what\n"
         "                            each one is\n"
         "  capture                   ask the target into loader mode every 500 ms until it\n"
         "                            answers in loader mode\n"
         "  erase all|program|data    capture, then erase (answer awaited 20 s)\n"
         "  program IMAGE             capture, erase if asked, program IMAGE (.cry), then\n"
         "                            reset the target\n"
         "      --erase all|program|data   erase before programming\n"
         "      --no-reset                 leave the target in loader mode afterwards\n"
         "  reset                     send Reset Target\n"
         "  station IMAGE             program every board it is given, until SIGINT or\n"
         "                            SIGTERM, one record per board; takes --erase and\n"
         "                            --no-reset as program does\n"
         "      --watch DIR                every serial device that appears in DIR, once\n"
         "                                 (default: " +
         SystemPortsWatched() +
         ")\n"
         "      --port NAME                a jig: the next board once the last one has\n"
         "                                 been silent for 2 s\n"
         "\n"
         "Options:\n"
         "  --port NAME     serial port, e.g. /dev/ttyUSB0 or \"COM 1\" (required; default\n"
         "                  from CORVANE_PORT, names separated by commas); give it again\n"
         "                  for more boards at once, each line then starts with [NAME]\n"
         "  --baud RATE     speed in baud (default 115200)\n"
         "  --wait SECONDS  give up the capture after SECONDS (default 30; 0 waits forever)\n"
         "  --log FILE      append both logs to FILE, whole and time-stamped\n"
         "  --verbose       print the target's response lines too\n"
         "  --quiet         print no status lines and no progress, only errors\n"
         "  --progress WHEN auto, always or never (default auto: redrawn on a terminal,\n"
         "                  a plain line at each 10 % elsewhere, none with --quiet)\n"
         "  --json          status lines on stderr; one JSON object on stdout at the end\n"
         "                  (a station: one per board, as each ends)\n"
         "  --help          this text\n"
         "  --version       the program's version\n"
         "\n"
         "The status lines go to stdout, the progress to stderr.\n"
         "\n"
         "Exit status:\n" +
         ExitStatusTable();
}

}  // namespace corvane::flash
