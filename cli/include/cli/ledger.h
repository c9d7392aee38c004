// The boards of one command of corvane-flash, from the moment each is
// touched to its record, and the summary.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_report.h"

namespace corvane::flash {

// How the boards so far have ended.
struct Tally {
  int complete = 0;
  int failed = 0;  // not counting the interrupted
  int interrupted = 0;
};

// The one place that knows which boards are in progress, so that whatever
// ends the program (its end in order, a second signal, an output that
// broke) every board that was touched gets its record and the summary is
// written, once. Each board's session tells it what it knows as it goes;
// from any thread.
class Ledger {
 public:
  using Board = std::uint64_t;
  using Clock = std::chrono::steady_clock;

  // How a command writes what it keeps.
  struct Writers {
    // A board's record as it ends (a station's line); none: the records are
    // kept for the close (several boards at once, one board).
    std::function<void(const BoardReport&)> record;
    // What the command writes last: the summary, the kept records.
    std::function<void(const std::vector<BoardReport>& kept, const Tally&)> close;
    // The exit status that follows from the boards.
    std::function<int(const std::vector<BoardReport>& kept, const Tally&)> status;
  };

  // Before the first board; until then a close writes nothing and gives 0.
  void SetWriters(Writers writers);

  // A board is in progress from now until its End.
  Board Begin(const std::string& port);
  // What its record would say if the program ended now.
  void Update(Board board, const Report& sofar);
  // Its record, unless the ledger has been closed meanwhile.
  void End(Board board, const Report& report);

  // The boards still in progress end as interrupted, for the reason given
  // (their seconds counted to now); then the close is written. The exit
  // status: the boards', or that of a write error (7) when any output
  // failed. Once: later calls write nothing and give the same status, and an
  // End after it writes nothing.
  int Close(const std::string& interruptedReason);

 private:
  struct Entry {
    BoardReport board;
    Clock::time_point start;
    bool ended = false;
  };

  void Count(const Report& report);

  std::mutex mutex_;
  Writers writers_;
  std::map<Board, Entry> entries_;  // in the order begun
  Board next_ = 0;
  Tally tally_;
  std::optional<int> closed_;
};

}  // namespace corvane::flash
