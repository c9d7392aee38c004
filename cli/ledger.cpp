// Every board's record and the summary, however the program ends.
#include "cli/ledger.h"

#include "cli/checked_output.h"
#include "cli/exit_status.h"

namespace corvane::flash {

void Ledger::SetWriters(Writers writers) {
  std::lock_guard<std::mutex> lock(mutex_);
  writers_ = std::move(writers);
}

Ledger::Board Ledger::Begin(const std::string& port) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Board board = next_++;
  Entry& entry = entries_[board];
  entry.board.port = port;
  entry.board.report.outcome = Outcome::Interrupted;
  entry.start = Clock::now();
  return board;
}

void Ledger::Update(Board board, const Report& sofar) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(board);
  // A progress report that arrives after End finds the entry erased or marked ended and is
  // dropped, so it cannot replace the final report.
  if (it == entries_.end() || it->second.ended) return;
  it->second.board.report = sofar;
}

void Ledger::End(Board board, const Report& report) {
  // Held while the record is written: no record follows the summary.
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(board);
  // Once closed, an unfinished board has already been counted as interrupted; a late End must not
  // count or record it twice.
  if (closed_ || it == entries_.end() || it->second.ended) return;
  it->second.board.report = report;
  Count(report);
  if (writers_.record) {
    writers_.record(it->second.board);
    entries_.erase(it);  // written: a station's ledger stays small all day
  } else {
    it->second.ended = true;
  }
}

int Ledger::Close(const std::string& interruptedReason) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first Close decides: a later one writes nothing and returns the same status, even 0. The
  // writers run under this lock, so none may call back into the ledger.
  if (closed_) return *closed_;
  const auto now = Clock::now();
  std::vector<BoardReport> kept;
  for (auto& [board, entry] : entries_) {
    if (!entry.ended) {
      // Blocks and bytes stay as the last Update left them; only the outcome, the reason and the
      // time since Begin are replaced.
      Report& r = entry.board.report;
      r.outcome = Outcome::Interrupted;
      r.reason = interruptedReason;
      r.seconds = std::chrono::duration<double>(now - entry.start).count();
      Count(r);
      if (writers_.record) {
        writers_.record(entry.board);
        continue;
      }
    }
    kept.push_back(entry.board);
  }
  if (writers_.close) writers_.close(kept, tally_);
  int status = writers_.status ? writers_.status(kept, tally_) : ExitStatus(Outcome::Complete);
  // Asked after the close writer has run, so a summary that could not be written also changes the
  // status.
  if (OutputChecks::Process().FirstFailure()) status = ExitStatus(Outcome::WriteError);
  closed_ = status;
  writers_ = {};
  return status;
}

// Takes no lock itself: End and Close call it with the mutex held.
void Ledger::Count(const Report& report) {
  switch (report.outcome) {
    case Outcome::Complete:
      ++tally_.complete;
      break;
    case Outcome::Interrupted:
      ++tally_.interrupted;
      break;
    default:
      ++tally_.failed;
  }
}

}  // namespace corvane::flash
