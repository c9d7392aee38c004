#include "cli/flash_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "cli/exit_status.h"
#include "protocol/line_speed.h"

namespace corvane::flash {
namespace {

// A day is longer than any capture anyone waits for, and keeps the sum with
// the clock's now far from overflowing.
constexpr double kMaxWaitSeconds = 86'400;

bool ParseBaud(const std::string& text, int& out) {
  const auto speed = ParseUsableSpeed(text);
  if (speed) out = *speed;
  return speed.has_value();
}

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

std::optional<EraseKind> ParseEraseKind(const std::string& text) {
  if (text == "all") return EraseKind::All;
  if (text == "program") return EraseKind::Program;
  if (text == "data") return EraseKind::Data;
  return std::nullopt;
}

std::optional<Command> ParseCommand(const std::string& text) {
  if (text == "ports") return Command::Ports;
  if (text == "capture") return Command::Capture;
  if (text == "erase") return Command::Erase;
  if (text == "program") return Command::Program;
  if (text == "reset") return Command::Reset;
  return std::nullopt;
}

}  // namespace

ParsedOptions ParseFlashOptions(const std::vector<std::string>& args,
                                const std::optional<std::string>& envPort) {
  ParsedOptions result;
  FlashOptions o;
  std::vector<std::string> words;  // the command and its arguments
  bool eraseOption = false;
  bool noReset = false;
  const auto fail = [&](std::string error) {
    result.error = std::move(error);
    return result;
  };
  for (const std::string& a : args) {
    if (a == "--json") result.json = true;
  }

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (name == "--") {
      words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (name.empty() || name.front() != '-' || name == "-") {
      words.push_back(name);
      continue;
    }
    std::optional<std::string> value;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.erase(eq);
    }
    const auto flag = [&](bool& field) -> bool {
      if (value) return false;
      field = true;
      return true;
    };
    const auto take = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };

    if (name == "--help" || name == "-h") {
      if (!flag(o.help)) return fail(name + " takes no value");
    } else if (name == "--version") {
      if (!flag(o.version)) return fail(name + " takes no value");
    } else if (name == "--verbose") {
      if (!flag(o.verbose)) return fail(name + " takes no value");
    } else if (name == "--quiet") {
      if (!flag(o.quiet)) return fail(name + " takes no value");
    } else if (name == "--json") {
      if (!flag(o.json)) return fail(name + " takes no value");
    } else if (name == "--no-reset") {
      if (!flag(noReset)) return fail(name + " takes no value");
    } else if (name == "--port" || name == "--baud" || name == "--wait" || name == "--log" ||
               name == "--erase") {
      const auto v = take();
      if (!v) return fail(name + " needs a value");
      if (name == "--port") {
        if (v->empty()) return fail("--port needs a port name");
        o.port = *v;
      } else if (name == "--baud") {
        if (!ParseBaud(*v, o.baud)) {
          return fail("--baud expects a speed in baud, a whole number from 1 to " +
                      std::to_string(kMaxSpeed) + ", got \"" + *v + "\"");
        }
      } else if (name == "--wait") {
        if (!ParseSeconds(*v, o.waitSeconds)) {
          return fail("--wait expects seconds from 0 (forever) to 86400, got \"" + *v + "\"");
        }
      } else if (name == "--log") {
        if (v->empty()) return fail("--log needs a file name");
        o.logPath = *v;
      } else {
        const auto kind = ParseEraseKind(*v);
        if (!kind) return fail("--erase expects all, program or data, got \"" + *v + "\"");
        o.erase = *kind;
        eraseOption = true;
      }
    } else {
      return fail("unknown option \"" + args[i] + "\"");
    }
  }

  if (o.help || o.version) {
    result.options = o;
    return result;
  }
  if (o.verbose && o.quiet) return fail("--verbose and --quiet exclude each other");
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
      if (operands != 1) return fail("program needs one image file");
      if (words[1].empty()) return fail("program needs an image file name");
      o.image = words[1];
      break;
    default:
      if (operands != 0) {
        return fail(words.front() + " takes no arguments, got \"" + words[1] + "\"");
      }
  }
  if (o.command != Command::Program && (eraseOption || noReset)) {
    return fail(std::string(eraseOption ? "--erase" : "--no-reset") + " belongs to program");
  }
  o.reset = !noReset;
  if (o.command != Command::Ports) {
    if (o.port.empty() && envPort && !envPort->empty()) o.port = *envPort;
    if (o.port.empty()) return fail("no port given: use --port NAME or set CORVANE_PORT");
  }
  result.options = o;
  return result;
}

std::string FlashUsage() {
  return "usage: corvane-flash [options] COMMAND\n"
         "Works the bootloader of a PIC target over a serial line, without a window.\n"
         "\n"
         "Commands:\n"
         "  ports                     list the serial ports present\n"
         "  capture                   ask the target into loader mode every 500 ms until it\n"
         "                            answers in loader mode\n"
         "  erase all|program|data    capture, then erase (answer awaited 20 s)\n"
         "  program IMAGE             capture, erase if asked, program IMAGE (.cry), then\n"
         "                            reset the target\n"
         "      --erase all|program|data   erase before programming\n"
         "      --no-reset                 leave the target in loader mode afterwards\n"
         "  reset                     send Reset Target\n"
         "\n"
         "Options:\n"
         "  --port NAME     serial port, e.g. /dev/ttyUSB0 or \"COM 1\" (required; default\n"
         "                  from CORVANE_PORT)\n"
         "  --baud RATE     speed in baud (default 115200)\n"
         "  --wait SECONDS  give up the capture after SECONDS (default 30; 0 waits forever)\n"
         "  --log FILE      append both logs to FILE, whole and time-stamped\n"
         "  --verbose       print the target's response lines too\n"
         "  --quiet         print no status lines and no progress, only errors\n"
         "  --json          status lines on stderr; one JSON object on stdout at the end\n"
         "  --help          this text\n"
         "  --version       the program's version\n"
         "\n"
         "The status lines go to stdout; a progress line goes to stderr when it is a\n"
         "terminal.\n"
         "\n"
         "Exit status:\n" +
         ExitStatusTable();
}

}  // namespace corvane::flash
