#include "tools/target_options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <utility>

#include "protocol/hex.h"
#include "protocol/line_speed.h"
#include "protocol/option_words.h"

namespace corvane::target {
namespace {

// A decimal count from 1 up to max.
bool ParseCount(const std::string& text, int max, int& out) {
  if (text.empty() || text.front() == '+' || text.front() == '-') return false;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > max) {
    return false;
  }
  out = value;
  return true;
}

// One to four hex digits, with or without a leading 0x.
bool ParseWord(std::string text, int& out) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = value;
  return true;
}

// Whole or decimal seconds from 0 up to a day, e.g. 2 or 0.25.
bool ParseSeconds(const std::string& text, std::optional<double>& out) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !(value >= 0 && value <= 86'400)) return false;
  out = value;
  return true;
}

constexpr int kMaxCount = 1'000'000'000;
constexpr int kMaxDelayMs = 600'000;
constexpr int kAnswerLength = 19;

// A usage error in the program's own words, thrown by a value's handler from
// inside CLI11's parse; CLI11's own texts are never shown.
struct UsageError {
  std::string text;
};

// What the options were, as CLI11 read them: an unknown option (or any word:
// every option takes a value) or the first usage error; whether --help was
// given.
struct Reading {
  std::optional<std::string> unknown;
  std::string error;
  bool help = false;
};

// Each option takes one value and may be given again, the later value
// overriding; its handler returns an error text or "".
using Handler = std::function<std::string(const std::string&)>;

void DeclareOptions(CLI::App& app, const std::vector<std::pair<std::string, Handler>>& handlers,
                    Reading& reading) {
  app.set_help_flag();  // --help prints TargetUsage(), the program's own text
  app.allow_extras();   // so that the first unknown word is the one named
  app.allow_windows_style_options(false);
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // CLI11 hands a bare flag over as "true", one given as --help=VALUE as VALUE
  // (so --help=true reads as the bare flag).
  app.add_flag("-h,--help")->each([&reading](const std::string& value) {
    if (value != "true") throw UsageError{"--help takes no value"};
    reading.help = true;
  });
  for (const auto& [name, handler] : handlers) {
    app.add_option(name)->each([name = name, handler = handler](const std::string& value) {
      if (std::string problem = handler(value); !problem.empty()) {
        throw UsageError{name + " " + problem};
      }
    });
  }
}

Reading ReadOptions(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, Handler>>& handlers) {
  Reading reading;
  CLI::App app;
  DeclareOptions(app, handlers, reading);
  std::vector<std::string> valued;
  for (const auto& [name, handler] : handlers) valued.push_back(name);
  const OptionWords prepared = ReadOptionWords(args, {"--help"}, valued);
  reading.error = prepared.error;
  try {
    // As CLI11 takes them.
    std::vector<std::string> reversed(prepared.words.rbegin(), prepared.words.rend());
    app.parse(reversed);
  } catch (const UsageError& e) {
    if (reading.error.empty()) reading.error = e.text;
  } catch (const CLI::ArgumentMismatch&) {
    // CLI11 gives an option the next word, whatever it is: it runs out only
    // when that option is the last word.
    const std::string& last = args.back();
    if (reading.error.empty()) reading.error = last.substr(0, last.find('=')) + " needs a value";
  } catch (const CLI::ParseError& e) {
    if (reading.error.empty()) reading.error = e.what();
  }
  if (const std::vector<std::string> left = app.remaining(); !left.empty()) {
    reading.unknown = left.front();
  }
  return reading;
}

// Every option with its handler, which writes the value into options (a
// handler refers to options itself, not to this function's reference).
std::vector<std::pair<std::string, Handler>> OptionHandlers(TargetOptions& options) {
  FaultPlan& f = options.faults;
  BoardPlan& b = options.boards;
  auto seconds = [](std::optional<double>& field) {
    return [&field](const std::string& v) -> std::string {
      return ParseSeconds(v, field) ? "" : "expects seconds from 0 to 86400, got \"" + v + "\"";
    };
  };
  auto count = [](int& field, int max = kMaxCount) {
    return [&field, max](const std::string& v) -> std::string {
      return ParseCount(v, max, field) ? ""
                                       : "expects a whole number from 1 to " + std::to_string(max) +
                                             ", got \"" + v + "\"";
    };
  };
  return {
      {"--id",
       [&options](const std::string& v) -> std::string {
         if (v.size() != 4 || !IsHexText(v)) return "expects four hex digits, got \"" + v + "\"";
         options.targetId = v;
         for (char& c : options.targetId) c = static_cast<char>(std::toupper(c));
         return "";
       }},
      {"--reset-status",
       [&options](const std::string& v) -> std::string {
         return ParseWord(v, options.resetStatus) ? ""
                                                  : "expects a hex status word, got \"" + v + "\"";
       }},
      {"--link",
       [&options](const std::string& v) -> std::string {
         if (v.empty()) return "expects a path";
         options.linkPath = v;
         return "";
       }},
      {"--output",
       [&options](const std::string& v) -> std::string {
         if (v.empty()) return "expects a path";
         options.outputPath = v;
         return "";
       }},
      {"--baud",
       [&options](const std::string& v) -> std::string {
         const auto speed = ParseUsableSpeed(v);
         if (!speed) return "expects a speed in baud from 1 to " + std::to_string(kMaxSpeed);
         options.baud = *speed;
         return "";
       }},
      {"--silent", count(f.silentAnswer)},
      {"--silent-every", count(f.silentEvery)},
      {"--bad-checksum", count(f.badChecksumAnswer)},
      {"--stale-sequence", count(f.staleSequenceAnswer)},
      {"--code2-first", count(f.code2Captures)},
      {"--block-status",
       [&f](const std::string& v) -> std::string {
         const auto colon = v.find(':');
         int bits = 0;
         if (colon == std::string::npos ||
             !ParseCount(v.substr(0, colon), kMaxCount, f.statusBlock) ||
             !ParseWord(v.substr(colon + 1), bits) || bits == 0) {
           return "expects K:BITS, e.g. 3:0x0040, got \"" + v + "\"";
         }
         f.statusBits = bits;
         return "";
       }},
      {"--block-code",
       [&f](const std::string& v) -> std::string {
         const auto colon = v.find(':');
         if (colon == std::string::npos ||
             !ParseCount(v.substr(0, colon), kMaxCount, f.codeBlock) ||
             !ParseCount(v.substr(colon + 1), 255, f.answerCode) || f.answerCode == 0) {
           return "expects K:CODE, e.g. 3:9, got \"" + v + "\"";
         }
         return "";
       }},
      {"--delay", count(f.delayMs, kMaxDelayMs)},
      {"--split",
       [&f](const std::string& v) -> std::string {
         if (!ParseCount(v, kAnswerLength, f.splitWrites) || f.splitWrites < 2) {
           return "expects a number of writes from 2 to " + std::to_string(kAnswerLength) +
                  ", got \"" + v + "\"";
         }
         return "";
       }},
      {"--burst", count(f.burstAnswer)},
      {"--garbage", count(f.garbageAnswer)},
      {"--controls", count(f.controlsAnswer)},
      {"--long-line", count(f.longLineAnswer)},
      {"--close-after", count(f.closeAfterBlock)},
      {"--leave-after-reset", seconds(b.leaveAfterReset)},
      {"--unplug-after-reset", seconds(b.unplugAfterReset)},
      {"--unplug-after-leave", seconds(b.unplugAfterLeave)},
      {"--next-board-after", seconds(b.nextBoardAfter)},
      {"--garbage-after-reset", seconds(b.garbageAfterReset)},
      {"--code2-after-reset", seconds(b.code2AfterReset)},
      {"--next-id",
       [&b](const std::string& v) -> std::string {
         if (v.size() != 4 || !IsHexText(v)) return "expects four hex digits, got \"" + v + "\"";
         b.nextId = v;
         for (char& c : *b.nextId) c = static_cast<char>(std::toupper(c));
         return "";
       }},
      {"--boards", count(b.boards)},
  };
}

// What the boards' options need of each other; "" when they fit.
std::string CheckBoards(const BoardPlan& b) {
  if (b.leaveAfterReset && b.unplugAfterReset) {
    return "--leave-after-reset and --unplug-after-reset exclude each other";
  }
  if (b.unplugAfterLeave && !b.leaveAfterReset) {
    return "--unplug-after-leave needs --leave-after-reset";
  }
  if (b.garbageAfterReset && b.code2AfterReset) {
    return "--garbage-after-reset and --code2-after-reset exclude each other";
  }
  if (b.nextBoardAfter && !b.Leaves()) {
    return "--next-board-after needs --leave-after-reset or --unplug-after-reset";
  }
  if (b.nextId && !b.nextBoardAfter) return "--next-id needs --next-board-after";
  if (b.boards > 0 && !b.nextBoardAfter) return "--boards needs --next-board-after";
  return "";
}

}  // namespace

ParseResult ParseTargetOptions(const std::vector<std::string>& args) {
  ParseResult result;
  TargetOptions options;
  const Reading reading = ReadOptions(args, OptionHandlers(options));
  if (reading.unknown) {
    result.error = "unknown option \"" + *reading.unknown + "\"";
  } else if (!reading.error.empty()) {
    result.error = reading.error;
  } else if (std::string boards = CheckBoards(options.boards); !boards.empty() && !reading.help) {
    result.error = std::move(boards);
  } else if (reading.help) {
    result.help = true;
  } else {
    result.options = options;
  }
  return result;
}

std::vector<std::string> TargetOptionNames() {
  TargetOptions options;
  Reading reading;
  CLI::App app;
  DeclareOptions(app, OptionHandlers(options), reading);
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) names.push_back(option->get_name());
  return names;
}

std::string TargetUsage(const std::string& program) {
  return "usage: " + program +
         " [options]\n"
         "Plays a PIC bootloader on a new pseudo-terminal; prints the terminal's path on the\n"
         "first line and runs until stopped (SIGINT, SIGTERM).\n"
         "  --link PATH           also make PATH a symbolic link to the terminal\n"
         "  --output FILE         write every accepted data block to FILE, in order\n"
         "  --id XXXX             target ID, four hex digits (default 1234)\n"
         "  --reset-status WORD   status word after a reset (hex, default 0000)\n"
         "  --baud RATE           pace bytes both ways at RATE baud, 10 bits a byte\n"
         "Faults (answers and blocks count from 1):\n"
         "  --silent N            send nothing for the Nth answer\n"
         "  --silent-every N      send nothing for every Nth answer\n"
         "  --bad-checksum N      corrupt the checksum of the Nth answer\n"
         "  --stale-sequence N    give the Nth answer the number of the record before\n"
         "  --code2-first N       answer the first N capture requests with code 2\n"
         "  --block-status K:BITS  set the hex status BITS in the answer to the Kth block\n"
         "  --block-code K:CODE   answer the Kth block with response CODE instead of 4\n"
         "  --delay MS            send every answer MS milliseconds late\n"
         "  --split N             send every answer in N separate writes\n"
         "  --burst N             hold the Nth answer back and send it with the next one\n"
         "  --garbage N           send a garbage line before the Nth answer\n"
         "  --controls N          send a line of terminal controls (ESC, C1) before it\n"
         "  --long-line N         send a long line without CR LF before the Nth answer\n"
         "  --close-after K       close the pseudo-terminal after answering the Kth block\n"
         "Boards one after another, as on a jig (seconds may have decimals):\n"
         "  --leave-after-reset S   S seconds after answering a reset the board is gone:\n"
         "                          nothing is answered, the terminal stays\n"
         "  --unplug-after-reset S  S seconds after answering a reset the adapter is pulled\n"
         "                          out: the link removed, the terminal closed\n"
         "  --unplug-after-leave S  S seconds after the board has gone (--leave-after-reset)\n"
         "                          the adapter is pulled out too: link and terminal go\n"
         "  --next-board-after S    S seconds after a board has gone (or its adapter) the\n"
         "                          next one arrives, new (out of loader mode, memories\n"
         "                          erased); after an unplug on a new terminal, linked\n"
         "                          again at --link\n"
         "  --garbage-after-reset S  for S seconds after answering a reset the board stays\n"
         "                          but answers every record with a garbage line alone\n"
         "  --code2-after-reset S   the same, answering each capture request with code 2\n"
         "  --next-id XXXX        the next boards' target ID (default: the same)\n"
         "  --boards N            N boards in all (default: without end)\n";
}

}  // namespace corvane::target
