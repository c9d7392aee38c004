// corvane-target's command line: the target it plays, its faults and its
// boards, read into TargetOptions or refused in the program's own words.
#include "tools/target_options.h"

#include <functional>
#include <utility>

#include "cmdline/command_line.h"
#include "cmdline/value_readers.h"

namespace corvane::target {
namespace {

using cmdline::CommandLine;
using cmdline::UsageError;

constexpr int kMaxCount = 1'000'000'000;
constexpr int kMaxDelayMs = 600'000;
// The upper limit for --split: with no more writes than characters, each write carries at least
// one.
constexpr int kAnswerLength = 19;

// What --help and --version ask for.
struct Asked {
  // Kept apart from TargetOptions, since these only steer ParseTargetOptions and are no part of
  // the target to be played.
  bool help = false;
  bool version = false;
};

// An option whose value a reader turns into the field, or refuses.
void Count(CommandLine& line, const std::string& name, const std::string& value,
           const std::string& about, int& field, int max = kMaxCount) {
  // The reader runs later, during Parse, so it copies the name and limit but refers to the field.
  // The field must therefore outlive the parse. The assignment below relies on Refuse not
  // returning, as count would be empty there; the same holds for the other readers.
  line.AddValue(name, value, about, [name, max, &field](const std::string& v) {
    const auto count = cmdline::ReadCount(v, max);
    if (!count) cmdline::Refuse(name, "a whole number from 1 to " + std::to_string(max), v);
    field = *count;
  });
}

void Seconds(CommandLine& line, const std::string& name, const std::string& about,
             std::optional<double>& field) {
  // The field is optional so that a given 0 differs from an option left out: CheckBoards asks
  // whether a time was given, not whether it is above zero.
  line.AddValue(name, "S", about, [name, &field](const std::string& v) {
    const auto seconds = cmdline::ReadSeconds(v);
    if (!seconds) cmdline::Refuse(name, "seconds from 0 to 86400", v);
    field = *seconds;
  });
}

void Id(CommandLine& line, const std::string& name, const std::string& about,
        std::function<void(std::string)> set) {
  // The caller supplies the setter because the two users store differently: one into a plain
  // string, the other into an optional one.
  line.AddValue(name, "XXXX", about, [name, set = std::move(set)](const std::string& v) {
    const auto id = cmdline::ReadHexDigits(v, 4);
    if (!id) cmdline::Refuse(name, "four hex digits", v);
    set(*id);
  });
}

void Path(CommandLine& line, const std::string& name, const std::string& value,
          const std::string& about, std::optional<std::string>& field) {
  line.AddValue(name, value, about, [name, &field](const std::string& v) {
    // Refused here, since an empty string would still fill the optional and so count as a path
    // that was given.
    if (v.empty()) throw UsageError(name + " expects a path");
    field = v;
  });
}

// K:V, K a block and V read by readValue.
void BlockPair(CommandLine& line, const std::string& name, const std::string& value,
               const std::string& about, const std::string& example, int& block,
               std::function<bool(std::string_view)> readValue) {
  // Everything but the block is copied, readValue included, because the reader outlives this call.
  line.AddValue(name, value, about, [=, &block](const std::string& v) {
    const auto pair = cmdline::ReadPair(v, ':');
    const auto k = pair ? cmdline::ReadCount(pair->first, kMaxCount) : std::nullopt;
    // Without a colon there is no pair and k is empty, so the test stops before it touches
    // pair->second. For "3:0x0040", k is 3 and readValue gets "0x0040". readValue stores its own
    // half; the block number is stored only once both halves are good.
    if (!k || !readValue(pair->second)) cmdline::Refuse(name, value + ", e.g. " + example, v);
    block = *k;
  });
}

void DeclareThePlay(CommandLine& line, TargetOptions& o, Asked& asked) {
  Path(line, "--link", "PATH", "also make PATH a symbolic link to the terminal", o.linkPath);
  Path(line, "--output", "FILE", "write every accepted data block to FILE, in order", o.outputPath);
  Id(line, "--id", "target ID, four hex digits (default 1234)",
     [&o](std::string id) { o.targetId = std::move(id); });
  line.AddValue("--reset-status", "WORD", "status word after a reset (hex, default 0000)",
                [&o](const std::string& v) {
                  // Unlike the bits of --block-status, a word of 0 is accepted here, as it is the
                  // default status after a reset.
                  const auto word = cmdline::ReadHexWord(v);
                  if (!word) cmdline::Refuse("--reset-status", "a hex status word", v);
                  o.resetStatus = *word;
                });
  line.AddValue("--baud", "RATE", "pace bytes both ways at RATE baud, 10 bits a byte",
                [&o](const std::string& v) { o.baud = cmdline::SpeedValue("--baud", v); });
  // The flags only note the request. What to do with it is decided after the whole line is read,
  // so an unknown option or a bad value elsewhere is still reported first.
  line.AddFlag("-h,--help", "print this help", [&asked] { asked.help = true; });
  line.AddFlag("--version", "print the program's version", [&asked] { asked.version = true; });
}

void DeclareTheAnswers(CommandLine& line, FaultPlan& f) {
  line.Group("Faults (answers and blocks count from 1)");
  Count(line, "--silent", "N", "send nothing for the Nth answer", f.silentAnswer);
  Count(line, "--silent-every", "N", "send nothing for every Nth answer", f.silentEvery);
  Count(line, "--bad-checksum", "N", "corrupt the checksum of the Nth answer", f.badChecksumAnswer);
  Count(line, "--stale-sequence", "N", "give the Nth answer the number of the record before",
        f.staleSequenceAnswer);
  Count(line, "--code2-first", "N", "answer the first N capture requests with code 2",
        f.code2Captures);
  BlockPair(line, "--block-status", "K:BITS",
            "set the hex status BITS in the answer to the Kth block", "3:0x0040", f.statusBlock,
            [&f](std::string_view bits) {
              const auto word = cmdline::ReadHexWord(bits);
              // 0 stands for an unreadable word and is refused just like a given 0, which would
              // set no bit and leave the answer unchanged.
              f.statusBits = word.value_or(0);
              return f.statusBits != 0;
            });
  BlockPair(line, "--block-code", "K:CODE", "answer the Kth block with response CODE instead of 4",
            "3:9", f.codeBlock, [&f](std::string_view code) {
              // The limit of 255 keeps the code within one byte. Text that cannot be read becomes
              // 0, which the return value turns into a refusal.
              f.answerCode = cmdline::ReadCount(code, 255).value_or(0);
              return f.answerCode != 0;
            });
}

void DeclareTheWire(CommandLine& line, FaultPlan& f) {
  // It has a lower limit than the other counts: 600,000 ms is ten minutes.
  Count(line, "--delay", "MS", "send every answer MS milliseconds late", f.delayMs, kMaxDelayMs);
  line.AddValue(
      "--split", "N", "send every answer in N separate writes", [&f](const std::string& v) {
        const auto writes = cmdline::ReadCount(v, kAnswerLength);
        // One write would be no split at all, and Send cuts an answer up only from 2 on. The empty
        // case is tested first, so the value is read only if there is one.
        if (!writes || *writes < 2) {
          cmdline::Refuse("--split",
                          "a number of writes from 2 to " + std::to_string(kAnswerLength), v);
        }
        f.splitWrites = *writes;
      });
  Count(line, "--burst", "N", "hold the Nth answer back and send it with the next one",
        f.burstAnswer);
  Count(line, "--garbage", "N", "send a garbage line before the Nth answer", f.garbageAnswer);
  Count(line, "--controls", "N", "send a line of terminal controls (ESC, C1) before the Nth answer",
        f.controlsAnswer);
  Count(line, "--long-line", "N", "send a long line without CR LF before the Nth answer",
        f.longLineAnswer);
  Count(line, "--close-after", "K", "close the pseudo-terminal after answering the Kth block",
        f.closeAfterBlock);
}

// Each option is read on its own here, in any order. What they need of each other can be judged
// only when all are known, which CheckBoards does after the parse.
void DeclareTheBoards(CommandLine& line, BoardPlan& b) {
  line.Group("Boards one after another, as on a jig (seconds may have decimals)");
  Seconds(line, "--leave-after-reset",
          "S seconds after answering a reset the board is gone: nothing is answered, the "
          "terminal stays",
          b.leaveAfterReset);
  Seconds(line, "--unplug-after-reset",
          "S seconds after answering a reset the adapter is pulled out: the link removed, the "
          "terminal closed",
          b.unplugAfterReset);
  Seconds(line, "--unplug-after-leave",
          "S seconds after the board has gone (--leave-after-reset) the adapter is pulled out "
          "too: link and terminal go",
          b.unplugAfterLeave);
  Seconds(line, "--next-board-after",
          "S seconds after a board has gone (or its adapter) the next one arrives, new (out of "
          "loader mode, memories erased); after an unplug on a new terminal, linked again at "
          "--link",
          b.nextBoardAfter);
  Seconds(line, "--garbage-after-reset",
          "for S seconds after answering a reset the board stays but answers every record with "
          "a garbage line alone",
          b.garbageAfterReset);
  Seconds(line, "--code2-after-reset", "the same, answering each capture request with code 2",
          b.code2AfterReset);
  Id(line, "--next-id", "the next boards' target ID (default: the same)",
     [&b](std::string id) { b.nextId = std::move(id); });
  Count(line, "--boards", "N", "N boards in all (default: without end)", b.boards);
}

// Parsing, the list of names and the help text all declare their options through this one
// function, so an option added here reaches all three. The readers keep references into o and
// asked, which must live as long as the line is parsed.
void DeclareTargetOptions(CommandLine& line, TargetOptions& o, Asked& asked) {
  DeclareThePlay(line, o, asked);
  DeclareTheAnswers(line, o.faults);
  DeclareTheWire(line, o.faults);
  DeclareTheBoards(line, o.boards);
  line.Footer("The manual: man corvane-target");
}

constexpr const char* kAbout =
    "Plays a PIC bootloader on a new pseudo-terminal; prints the terminal's path on the first "
    "line and runs until stopped (SIGINT, SIGTERM).";

// What the boards' options need of each other; "" when they fit.
std::string CheckBoards(const BoardPlan& b) {
  // The rules are tried in order and the first one broken is the only one reported, so a line with
  // two conflicts names the second after the first is mended.
  if (b.leaveAfterReset && b.unplugAfterReset) {
    return "--leave-after-reset and --unplug-after-reset exclude each other";
  }
  if (b.nextBoardAfter && !b.Leaves()) {
    return "--next-board-after needs --leave-after-reset or --unplug-after-reset";
  }
  if (b.unplugAfterLeave && !b.leaveAfterReset) {
    return "--unplug-after-leave needs --leave-after-reset";
  }
  if (b.garbageAfterReset && b.code2AfterReset) {
    return "--garbage-after-reset and --code2-after-reset exclude each other";
  }
  if (b.nextId && !b.nextBoardAfter) return "--next-id needs --next-board-after";
  // The count is read from 1 up, so a value above 0 means that --boards was given.
  if (b.boards > 0 && !b.nextBoardAfter) return "--boards needs --next-board-after";
  return "";
}

}  // namespace

// The outcomes exclude each other and are tried in a fixed order: unknown words, a refused value,
// help or version, boards that do not fit, and last the options. So --help with --boards 3 prints
// the help, although --boards 3 alone is refused for want of --next-board-after.
ParseResult ParseTargetOptions(const std::vector<std::string>& args) {
  ParseResult result;
  TargetOptions options;
  Asked asked;
  CommandLine line("corvane-target", kAbout);
  DeclareTargetOptions(line, options, asked);
  // Parse fills options and asked through the references the readers hold, so both must be
  // declared before this call and are read only after it.
  const cmdline::Reading reading = line.Parse(args);
  // Every option takes a value: any word left over is one it does not know.
  if (!reading.strays.empty()) {
    result.error = "unknown option \"" + reading.strays.front() + "\"";
  } else if (!reading.error.empty()) {
    result.error = reading.error;
  } else if (asked.help || asked.version) {
    result.help = asked.help;
    // When both were asked for, help wins, so at most one of the two is set.
    result.version = !asked.help;
  } else if (std::string boards = CheckBoards(options.boards); !boards.empty()) {
    result.error = std::move(boards);
  } else {
    // Handed over only when everything fits: with an error, values already stored in the local
    // options never reach the caller.
    result.options = options;
  }
  return result;
}

std::vector<std::string> TargetOptionNames() {
  // These two are only there for the readers to refer to. Nothing is parsed, so no reader runs and
  // their values do not matter.
  TargetOptions options;
  Asked asked;
  CommandLine line("corvane-target", kAbout);
  DeclareTargetOptions(line, options, asked);
  return line.OptionNames();
}

std::string TargetUsage(const std::string& program) {
  TargetOptions options;
  Asked asked;
  // The help carries the name the caller passes in, while parsing and the list of names use the
  // fixed one.
  CommandLine line(program, kAbout);
  DeclareTargetOptions(line, options, asked);
  return line.Help();
}

}  // namespace corvane::target
