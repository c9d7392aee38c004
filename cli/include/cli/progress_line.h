// A run's progress on a stream: one line redrawn on a terminal, or plain lines
// at each tenth where no terminal shows it.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace corvane::flash {

// "  812/2731 blocks  29%  11.2 KB/s  0:02:51 left": done and total blocks,
// the rate of acknowledged bytes so far and the time the rest will take at it.
std::string FormatProgress(std::int64_t done, std::int64_t total,
                           std::chrono::steady_clock::duration elapsed);

// The progress line of a programming run on a terminal, rewritten in place at
// most ten times a second; the last state is always shown.
class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kMinInterval{100};

  // Writes nothing unless enabled (stderr is a terminal).
  ProgressLine(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}

  // total 0 ends the line (no run to show).
  void Show(std::int64_t done, std::int64_t total, Clock::time_point now);
  // When an update held back is to be written; nothing when none is.
  std::optional<Clock::time_point> NextDue() const;
  void Tick(Clock::time_point now);
  // Writes what is held back and ends the line, so that other text follows it.
  void Finish(Clock::time_point now);
  // Blanks the line for other text; it is drawn again at the next update.
  void Clear();

 private:
  void Write(Clock::time_point now);

  std::FILE* out_;
  bool enabled_;
  bool onScreen_ = false;
  bool pending_ = false;
  std::int64_t done_ = 0;
  std::int64_t total_ = 0;
  Clock::time_point start_{};
  Clock::time_point lastWrite_{};
  std::size_t lastWidth_ = 0;
};

// The progress of a run where no terminal shows it (a pipe, a file, a build
// server's log): a plain line of its own, never rewritten, at each tenth of
// the run but at most one every kMinInterval (the first that much after the
// start), and the run's last state when it ends. It decides; its owner
// writes what it returns, a line without its newline.
class ProgressMarks {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kMinInterval{10};

  // A run starts at done 0; total 0 ends it (no run to show).
  std::optional<std::string> Show(std::int64_t done, std::int64_t total, Clock::time_point now);
  // When a line held back by the interval is due; nothing when none is.
  std::optional<Clock::time_point> NextDue() const;
  std::optional<std::string> Tick(Clock::time_point now);
  // The end of the run: its last state, unless that has been written.
  std::optional<std::string> Finish(Clock::time_point now);

 private:
  std::string Line(Clock::time_point now);

  bool running_ = false;
  bool held_ = false;  // a tenth was reached before the interval was over
  std::int64_t done_ = 0;
  std::int64_t total_ = 0;
  std::int64_t written_ = 0;  // done as the last line said it
  int nextPercent_ = 10;      // the tenth the next line waits for
  Clock::time_point start_{};
  Clock::time_point lastLine_{};
};

}  // namespace corvane::flash
