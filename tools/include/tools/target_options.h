// corvane-target's options: what the simulated target plays and the faults it injects.
#pragma once

#ifndef CORVANE_MAY_USE_TOOLS
#error "tools/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::target {

// Faults the simulated target injects on request. Answers and blocks count
// from 1; 0 means the fault is off. An answer is counted when the target would
// send it, so a silenced answer still takes its place in the count.
struct FaultPlan {
  int silentAnswer = 0;         // send nothing for this answer
  int silentEvery = 0;          // send nothing for every Nth answer
  int badChecksumAnswer = 0;    // corrupt this answer's checksum
  int staleSequenceAnswer = 0;  // answer with the number before the record's own
  int code2Captures = 0;        // answer this many capture requests with code 2 first
  int statusBlock = 0;          // OR statusBits into the answer to this block
  int statusBits = 0;
  int codeBlock = 0;  // answer this block with answerCode instead of an acknowledgement
  int answerCode = 0;
  int delayMs = 0;          // every answer goes out this late
  int splitWrites = 0;      // every answer in this many writes (2 or more)
  int burstAnswer = 0;      // hold this answer back, send it with the next
  int garbageAnswer = 0;    // a garbage line goes out before this answer
  int controlsAnswer = 0;   // a line of terminal controls goes out before this answer
  int longLineAnswer = 0;   // a long line without CR LF goes out before this answer
  int closeAfterBlock = 0;  // close the pseudo-terminal after answering this block
};

// The boards that come one after another to a jig or an adapter, each
// answering until it is taken away. Seconds count from the answer to a reset
// having gone out, or from a board having gone.
struct BoardPlan {
  std::optional<double> leaveAfterReset;   // the board is gone: nothing is answered
  std::optional<double> unplugAfterReset;  // the adapter is pulled out: link and terminal go
  std::optional<double> unplugAfterLeave;  // after leaving, the adapter is pulled out too
  std::optional<double> nextBoardAfter;    // the next board arrives (the adapter is back)
  // The board stays, answering nothing a capture takes: garbage, or code 2.
  std::optional<double> garbageAfterReset;
  std::optional<double> code2AfterReset;
  std::optional<std::string> nextId;  // the next boards' target ID
  int boards = 0;                     // boards in all; 0: without end
  bool Leaves() const { return leaveAfterReset || unplugAfterReset; }
};

struct TargetOptions {
  std::string targetId = "1234";  // four hex characters, as sent
  int resetStatus = 0x0000;       // status word after a reset command
  std::optional<std::string> linkPath;
  std::optional<std::string> outputPath;
  int baud = 0;  // 0: no pacing
  FaultPlan faults;
  BoardPlan boards;
};

struct ParseResult {
  std::optional<TargetOptions> options;  // empty on error, after --help or --version
  std::string error;                     // empty when options is set, for --help or --version
  bool help = false;
  bool version = false;
};

ParseResult ParseTargetOptions(const std::vector<std::string>& args);

std::string TargetUsage(const std::string& program);
// The name of every option ParseTargetOptions reads (the long one where there
// are two): --help and the man page must show each.
std::vector<std::string> TargetOptionNames();

}  // namespace corvane::target
