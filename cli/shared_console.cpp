#include "cli/shared_console.h"

#include <vector>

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
  void RunEnded() override {}
  void Error(const std::string& text) override { shared_.BoardError(id_, text); }

 private:
  SharedConsole& shared_;
  std::uint64_t id_;
};

SharedConsole::SharedConsole(const SharedStreams& streams, Rows rows)
    : streams_(streams), rows_(rows) {
  if (streams_.progress != nullptr) renderer_ = std::thread([this] { Render(); });
}

SharedConsole::~SharedConsole() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (renderer_.joinable()) renderer_.join();
}

std::unique_ptr<SessionConsole> SharedConsole::Board(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t id = nextId_++;
  Row& row = boards_[id];
  row.name = name;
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
    std::fwrite(line.data(), 1, line.size(), streams_.log);
    std::fflush(streams_.log);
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
  if (streams_.progress == nullptr || total <= 0) return;  // total 0: before a run, nothing new
  std::lock_guard<std::mutex> lock(mutex_);
  Row& row = boards_.at(id);
  if (done == 0) row.start = Clock::now();  // each run starts at 0
  row.done = done;
  row.total = total;
  MarkDirtyLocked();
}

void SharedConsole::Drop(std::uint64_t id) {
  if (rows_ == Rows::Kept) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const bool shown = boards_.at(id).total > 0;
  boards_.erase(id);
  if (shown) MarkDirtyLocked();
}

void SharedConsole::WriteLocked(std::FILE* stream, bool terminal, const std::string& line) {
  if (stream == nullptr) return;
  if (terminal && block_.Height() > 0) {
    const std::string erase = block_.Erase();
    std::fwrite(erase.data(), 1, erase.size(), streams_.progress);
    std::fflush(streams_.progress);
    MarkDirtyLocked();
  }
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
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
  const std::string text = block_.Draw(rows);
  std::fwrite(text.data(), 1, text.size(), streams_.progress);
  std::fflush(streams_.progress);
  dirty_ = false;
  lastDraw_ = now;
}

void SharedConsole::Render() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return dirty_ || stop_; });
    if (stop_) break;
    // At most ten drawings a second, whatever changed meanwhile.
    changed_.wait_until(lock, lastDraw_ + kMinInterval, [this] { return stop_; });
    if (stop_) break;
    DrawLocked(Clock::now());
  }
  if (dirty_) DrawLocked(Clock::now());
}

}  // namespace corvane::flash
