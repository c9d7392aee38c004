// The streams the sessions of several boards share: each line whole, with its
// board's name, and one block of progress rows.
#include "cli/shared_console.h"

#include <vector>

#include "cli/checked_output.h"
#include "cli/progress_line.h"
#include "host/terminal.h"

namespace corvane::flash {

// One board's share of the streams.
class BoardConsole final : public SessionConsole {
 public:
  BoardConsole(SharedConsole& shared, std::uint64_t id) : shared_(shared), id_(id) {}
  ~BoardConsole() override { shared_.Drop(id_); }

  void LogLine(Log log, const std::string& text) override { shared_.BoardLine(id_, log, text); }
  void Progress(std::int64_t done, std::int64_t total) override {
    shared_.BoardProgress(id_, done, total);
  }
  // The last update is drawn anyway; the row stays as it ended.
  void RunEnded() override { shared_.BoardRunEnded(id_); }
  void Error(const std::string& text) override { shared_.BoardError(id_, text); }
  void ErrorAlsoInStatus(const std::string& text) override {
    if (!shared_.streams_.statusReachesErrors) Error(text);
  }
  std::optional<std::chrono::steady_clock::time_point> ProgressDue() const override {
    return shared_.BoardProgressDue(id_);
  }
  void Tick(std::chrono::steady_clock::time_point now) override { shared_.BoardTick(id_, now); }

 private:
  SharedConsole& shared_;
  std::uint64_t id_;
};

SharedConsole::SharedConsole(const SharedStreams& streams, Rows rows)
    : streams_(streams), rows_(rows) {
  // Without a progress stream there is nothing to draw and no thread; the destructor's joinable
  // test covers that case.
  if (streams_.progress != nullptr) renderer_ = std::thread([this] { Render(); });
}

SharedConsole::~SharedConsole() {
  {
    // Set under the mutex: otherwise the renderer could test its condition, miss the notification
    // and sleep on, and the join would never return.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (renderer_.joinable()) renderer_.join();
}

std::unique_ptr<SessionConsole> SharedConsole::Board(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Rows are keyed by number, not name, so a port that comes back gets a new row even if its old
  // one is still there.
  const std::uint64_t id = nextId_++;
  Row& row = boards_[id];
  row.name = name;
  // The name is cleaned once for each kind of stream: shown for terminals, written for the log and
  // for redirected output.
  row.shown = StreamLine(name, true);
  row.written = StreamLine(name, false);
  return std::make_unique<BoardConsole>(*this, id);
}

void SharedConsole::Status(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // It may quote a name a folder gave.
  const bool terminal = streams_.statusIsTerminal;
  WriteLocked(streams_.status, terminal, StreamLine(line, terminal) + "\n");
}

void SharedConsole::Record(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteLocked(streams_.records, streams_.recordsIsTerminal, line + "\n");
}

void SharedConsole::Message(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteLocked(streams_.errors, streams_.errorsIsTerminal, line + "\n");
}

void SharedConsole::BoardLine(std::uint64_t id, Log log, const std::string& text) {
  const bool status = log == Log::StatusLog;
  std::lock_guard<std::mutex> lock(mutex_);
  const Row& row = boards_.at(id);
  if (streams_.log != nullptr) {
    const std::string line =
        "[" + row.written + "] " + LogFileLine(status ? "status  " : "response", text);
    if (!WriteOut(streams_.log, line)) TellFailuresLocked();
  }
  if (streams_.status == nullptr || (!status && !streams_.responses)) return;
  const bool terminal = streams_.statusIsTerminal;
  WriteLocked(
      streams_.status, terminal,
      "[" + (terminal ? row.shown : row.written) + "] " + StreamLine(text, terminal) + "\n");
}

void SharedConsole::BoardError(std::uint64_t id, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Row& row = boards_.at(id);
  const bool terminal = streams_.errorsIsTerminal;
  // The text may quote the board's name.
  WriteLocked(streams_.errors, terminal,
              "[" + (terminal ? row.shown : row.written) +
                  "] corvane-flash: " + StreamLine(text, terminal) + "\n");
}

void SharedConsole::BoardProgress(std::uint64_t id, std::int64_t done, std::int64_t total) {
  if (streams_.progressLines != nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    Row& row = boards_.at(id);
    WriteMarkLocked(row, row.marks.Show(done, total, Clock::now()));
    return;
  }
  if (streams_.progress == nullptr || total <= 0) return;  // total 0: before a run, nothing new
  std::lock_guard<std::mutex> lock(mutex_);
  Row& row = boards_.at(id);
  if (done == 0) row.start = Clock::now();  // each run starts at 0
  row.done = done;
  row.total = total;
  MarkDirtyLocked();
}

void SharedConsole::BoardRunEnded(std::uint64_t id) {
  if (streams_.progressLines == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Row& row = boards_.at(id);
  WriteMarkLocked(row, row.marks.Finish(Clock::now()));
}

std::optional<SharedConsole::Clock::time_point> SharedConsole::BoardProgressDue(std::uint64_t id) {
  if (streams_.progressLines == nullptr) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  return boards_.at(id).marks.NextDue();
}

void SharedConsole::BoardTick(std::uint64_t id, Clock::time_point now) {
  if (streams_.progressLines == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Row& row = boards_.at(id);
  WriteMarkLocked(row, row.marks.Tick(now));
}

void SharedConsole::WriteMarkLocked(const Row& row, const std::optional<std::string>& line) {
  if (!line) return;
  const bool terminal = streams_.progressLinesIsTerminal;
  WriteLocked(streams_.progressLines, terminal,
              "[" + (terminal ? row.shown : row.written) + "] " + *line + "\n");
}

void SharedConsole::Drop(std::uint64_t id) {
  if (rows_ == Rows::Kept) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Read before the erase, while the row still exists. A board that never reported a total had no
  // row in the block, so its going needs no new drawing.
  const bool shown = boards_.at(id).total > 0;
  boards_.erase(id);
  if (shown) MarkDirtyLocked();
}

void SharedConsole::WriteLocked(std::FILE* stream, bool terminal, const std::string& line) {
  if (!PutLocked(stream, terminal, line)) TellFailuresLocked();
}

bool SharedConsole::PutLocked(std::FILE* stream, bool terminal, const std::string& line) {
  if (stream == nullptr) return true;
  if (terminal && block_.Height() > 0) {
    WriteOut(streams_.progress, block_.Erase());
    MarkDirtyLocked();
  }
  return WriteOut(stream, line);
}

// Said where corvane-flash's own messages go, each once; a failure of that
// stream itself cannot be said.
void SharedConsole::TellFailuresLocked() {
  for (const std::string& message : OutputChecks::Process().TakeMessages()) {
    PutLocked(streams_.errors, streams_.errorsIsTerminal, "corvane-flash: " + message + "\n");
  }
}

// The drawing thread is woken only when the block goes from drawn to
// changed: a run's every block need not wake it.
void SharedConsole::MarkDirtyLocked() {
  if (streams_.progress == nullptr || dirty_) return;
  dirty_ = true;
  changed_.notify_all();
}

void SharedConsole::DrawLocked(Clock::time_point now) {
  const std::optional<int> columns = TerminalColumns(streams_.progress);
  std::vector<std::string> rows;
  for (const auto& [id, row] : boards_) {
    if (row.total > 0) {
      rows.push_back(
          ProgressRow(row.shown, FormatProgress(row.done, row.total, now - row.start), columns));
    }
  }
  WriteOut(streams_.progress, block_.Draw(rows));
  dirty_ = false;
  lastDraw_ = now;
}

void SharedConsole::Render() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The wait gives up mutex_ while asleep, so boards can go on writing, and holds it again when
    // it returns.
    changed_.wait(lock, [this] { return dirty_ || stop_; });
    if (stop_) break;
    // At most ten drawings a second, whatever changed meanwhile.
    changed_.wait_until(lock, lastDraw_ + kMinInterval, [this] { return stop_; });
    if (stop_) break;
    // Changes made during the pause are all in this one drawing, because the rows are read only
    // now.
    DrawLocked(Clock::now());
  }
  // Stopping may cut the pause short, so the last figures are drawn here and the block ends up to
  // date.
  if (dirty_) DrawLocked(Clock::now());
}

}  // namespace corvane::flash
