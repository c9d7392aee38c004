#include "tools/target_options.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <map>

#include "protocol/hex.h"
#include "protocol/line_speed.h"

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

constexpr int kMaxCount = 1'000'000'000;
constexpr int kMaxDelayMs = 600'000;
constexpr int kAnswerLength = 19;

}  // namespace

ParseResult ParseTargetOptions(const std::vector<std::string>& args) {
  ParseResult result;
  TargetOptions options;
  FaultPlan& f = options.faults;

  // Each option takes one value; the handler returns an error text or "".
  using Handler = std::function<std::string(const std::string&)>;
  auto count = [](int& field, int max = kMaxCount) {
    return [&field, max](const std::string& v) -> std::string {
      return ParseCount(v, max, field) ? ""
                                       : "expects a whole number from 1 to " + std::to_string(max) +
                                             ", got \"" + v + "\"";
    };
  };
  const std::map<std::string, Handler> handlers = {
      {"--id",
       [&](const std::string& v) -> std::string {
         if (v.size() != 4 || !IsHexText(v)) return "expects four hex digits, got \"" + v + "\"";
         options.targetId = v;
         for (char& c : options.targetId) c = static_cast<char>(std::toupper(c));
         return "";
       }},
      {"--reset-status",
       [&](const std::string& v) -> std::string {
         return ParseWord(v, options.resetStatus) ? ""
                                                  : "expects a hex status word, got \"" + v + "\"";
       }},
      {"--link",
       [&](const std::string& v) -> std::string {
         if (v.empty()) return "expects a path";
         options.linkPath = v;
         return "";
       }},
      {"--output",
       [&](const std::string& v) -> std::string {
         if (v.empty()) return "expects a path";
         options.outputPath = v;
         return "";
       }},
      {"--baud",
       [&](const std::string& v) -> std::string {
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
       [&](const std::string& v) -> std::string {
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
       [&](const std::string& v) -> std::string {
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
       [&](const std::string& v) -> std::string {
         if (!ParseCount(v, kAnswerLength, f.splitWrites) || f.splitWrites < 2) {
           return "expects a number of writes from 2 to " + std::to_string(kAnswerLength) +
                  ", got \"" + v + "\"";
         }
         return "";
       }},
      {"--burst", count(f.burstAnswer)},
      {"--garbage", count(f.garbageAnswer)},
      {"--long-line", count(f.longLineAnswer)},
      {"--close-after", count(f.closeAfterBlock)},
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (name == "--help" || name == "-h") {
      result.help = true;
      return result;
    }
    std::optional<std::string> value;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.erase(eq);
    }
    const auto handler = handlers.find(name);
    if (handler == handlers.end()) {
      result.error = "unknown option \"" + args[i] + "\"";
      return result;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        result.error = name + " needs a value";
        return result;
      }
      value = args[++i];
    }
    if (std::string problem = handler->second(*value); !problem.empty()) {
      result.error = name + " " + problem;
      return result;
    }
  }
  result.options = options;
  return result;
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
         "  --long-line N         send a long line without CR LF before the Nth answer\n"
         "  --close-after K       close the pseudo-terminal after answering the Kth block\n";
}

}  // namespace corvane::target
