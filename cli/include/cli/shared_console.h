// The streams the sessions of several boards share: each line whole, with its
// board's name, and one block of progress rows.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/progress_block.h"
#include "cli/progress_line.h"
#include "cli/session_console.h"

namespace corvane::flash {

// Where the sessions of several boards write, together.
struct SharedStreams {
  std::FILE* status = nullptr;  // every board's status lines; null: none
  bool statusIsTerminal = false;
  bool statusReachesErrors = false;  // the status lines go to the same file as the errors
  bool responses = false;            // the response lines too
  std::FILE* log = nullptr;          // both logs of every board; null: none
  std::FILE* progress = nullptr;     // the block of progress rows; null: none drawn
  // Or each board's plain progress lines (ProgressMarks), where no block can
  // be drawn; null: none.
  std::FILE* progressLines = nullptr;
  bool progressLinesIsTerminal = false;
  std::FILE* errors = nullptr;  // corvane-flash's own messages
  bool errorsIsTerminal = false;
  std::FILE* records = nullptr;  // a station's line per board
  bool recordsIsTerminal = false;
};

// The streams the boards' sessions share. Each line is written whole, with
// "[NAME] " in front, one at a time: the lock is held for that write alone,
// never while a session waits for its port. The progress of the boards'
// runs is one block of rows, a row per board, redrawn in place by a thread of
// its own at most ten times a second in all; a line written to the same
// terminal takes the block away first, and it is drawn again below. Where no
// block can be drawn, each board's progress is plain lines like its others.
class SharedConsole {
 public:
  // What becomes of a board's row when its console goes: kept to the end of
  // the program (several ports at once), or taken off (a station's boards
  // come and go all day).
  enum class Rows { Kept, Dropped };
  static constexpr std::chrono::milliseconds kMinInterval{100};

  SharedConsole(const SharedStreams& streams, Rows rows);
  // The block's last state is drawn before the drawing thread ends.
  ~SharedConsole();
  SharedConsole(const SharedConsole&) = delete;
  SharedConsole& operator=(const SharedConsole&) = delete;

  // The console of one board, named as the operator gave it; from any thread.
  // Its row follows the boards made before it.
  std::unique_ptr<SessionConsole> Board(const std::string& name);
  // A whole line, not prefixed: a status line of the program's own (shown as
  // StreamLine shows a log line: it may quote a name), a station's record of
  // a board, or a message for stderr.
  void Status(const std::string& line);
  void Record(const std::string& line);
  void Message(const std::string& line);

 private:
  friend class BoardConsole;
  using Clock = std::chrono::steady_clock;

  struct Row {
    std::string name;     // as given
    std::string shown;    // safe for a terminal
    std::string written;  // safe for a file, one line
    std::int64_t done = 0;
    std::int64_t total = 0;  // 0: no run yet
    Clock::time_point start{};
    ProgressMarks marks;  // with progressLines
  };

  // Called by a board's console.
  void BoardLine(std::uint64_t id, Log log, const std::string& text);
  void BoardProgress(std::uint64_t id, std::int64_t done, std::int64_t total);
  void BoardRunEnded(std::uint64_t id);
  std::optional<Clock::time_point> BoardProgressDue(std::uint64_t id);
  void BoardTick(std::uint64_t id, Clock::time_point now);
  void BoardError(std::uint64_t id, const std::string& text);
  void Drop(std::uint64_t id);

  // With the lock held: one whole line to a stream, the block taken off a
  // terminal first; a stream that failed is then told of.
  void WriteLocked(std::FILE* stream, bool terminal, const std::string& line);
  bool PutLocked(std::FILE* stream, bool terminal, const std::string& line);
  void TellFailuresLocked();
  // With the lock held: a board's progress line, if marks gave one.
  void WriteMarkLocked(const Row& row, const std::optional<std::string>& line);
  void MarkDirtyLocked();
  void DrawLocked(Clock::time_point now);
  void Render();

  SharedStreams streams_;
  Rows rows_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, Row> boards_;  // in the order they were made
  std::uint64_t nextId_ = 0;
  ProgressBlock block_;
  bool dirty_ = false;
  bool stop_ = false;
  Clock::time_point lastDraw_{};
  std::thread renderer_;
};

}  // namespace corvane::flash
