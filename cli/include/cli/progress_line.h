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

}  // namespace corvane::flash
