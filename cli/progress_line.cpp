// A run's progress on a stream: one line redrawn on a terminal, or plain lines
// at each tenth where no terminal shows it.
#include "cli/progress_line.h"

#include <algorithm>

#include "cli/checked_output.h"
#include "control/progress_figures.h"

namespace corvane::flash {

namespace {

std::string HoursMinutesSeconds(std::int64_t seconds) {
  char text[32];
  // Hours are neither padded nor capped: 3725 seconds gives 1:02:05 and 45 gives 0:00:45.
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace

std::string FormatProgress(std::int64_t done, std::int64_t total,
                           std::chrono::steady_clock::duration elapsed) {
  const ProgressFigures f = RunFigures(done, total, elapsed);
  // Integer division rounds down, so 999 of 1000 blocks shows 99% and 100% waits for the last
  // block.
  const int percent = f.total > 0 ? static_cast<int>(f.done * 100 / f.total) : 0;
  const std::string left =
      f.secondsLeft ? HoursMinutesSeconds(*f.secondsLeft) + " left" : "-:--:-- left";
  char text[128];
  std::snprintf(text, sizeof text, "  %lld/%lld blocks  %3d%%  %.1f KB/s  %s",
                static_cast<long long>(f.done), static_cast<long long>(f.total), percent,
                f.bytesPerSecond / 1000.0, left.c_str());
  return text;
}

void ProgressLine::Show(std::int64_t done, std::int64_t total, Clock::time_point now) {
  if (!enabled_) return;
  if (total == 0) {
    Finish(now);
    return;
  }
  if (done == 0 && !onScreen_) start_ = now;
  done_ = done;
  total_ = total;
  pending_ = true;
  if (!onScreen_ || done == total || now - lastWrite_ >= kMinInterval) Write(now);
}

std::optional<ProgressLine::Clock::time_point> ProgressLine::NextDue() const {
  if (!pending_) return std::nullopt;
  return lastWrite_ + kMinInterval;
}

void ProgressLine::Tick(Clock::time_point now) {
  if (pending_ && now - lastWrite_ >= kMinInterval) Write(now);
}

void ProgressLine::Finish(Clock::time_point now) {
  if (pending_) Write(now);
  if (onScreen_) WriteOut(out_, "\n");
  onScreen_ = false;
  lastWidth_ = 0;
}

void ProgressLine::Clear() {
  if (!onScreen_) return;
  WriteOut(out_, "\r" + std::string(lastWidth_, ' ') + "\r");
  onScreen_ = false;
  pending_ = true;
  lastWidth_ = 0;
}

void ProgressLine::Write(Clock::time_point now) {
  const std::string text = FormatProgress(done_, total_, now - start_);
  // Blanks over what a longer earlier line left behind.
  const std::size_t pad = lastWidth_ > text.size() ? lastWidth_ - text.size() : 0;
  WriteOut(out_, "\r" + text + std::string(pad, ' '));
  lastWidth_ = text.size();
  lastWrite_ = now;
  onScreen_ = true;
  pending_ = false;
}

std::optional<std::string> ProgressMarks::Show(std::int64_t done, std::int64_t total,
                                               Clock::time_point now) {
  if (total <= 0) return Finish(now);
  if (done == 0 || !running_) {
    running_ = true;
    held_ = false;
    start_ = now;
    lastLine_ = now;
    written_ = 0;
    nextPercent_ = 10;
  }
  done_ = done;
  total_ = total;
  if (done == total) {  // the end is always said, at once, and once
    return written_ == done ? std::nullopt : std::optional<std::string>(Line(now));
  }
  if (done * 100 < nextPercent_ * total) return std::nullopt;
  held_ = true;
  return Tick(now);
}

std::optional<ProgressMarks::Clock::time_point> ProgressMarks::NextDue() const {
  if (!held_) return std::nullopt;
  return lastLine_ + kMinInterval;
}

std::optional<std::string> ProgressMarks::Tick(Clock::time_point now) {
  if (!held_ || now - lastLine_ < kMinInterval) return std::nullopt;
  return Line(now);
}

std::optional<std::string> ProgressMarks::Finish(Clock::time_point now) {
  if (!running_) return std::nullopt;
  std::optional<std::string> last;
  if (done_ != written_) last = Line(now);
  running_ = false;
  held_ = false;
  return last;
}

std::string ProgressMarks::Line(Clock::time_point now) {
  const std::string line = FormatProgress(done_, total_, now - start_);
  written_ = done_;
  lastLine_ = now;
  held_ = false;
  // The tenth after the one reached: a run that jumped past several says
  // the next one it has not reached.
  nextPercent_ = static_cast<int>(done_ * 10 / total_) * 10 + 10;
  return line;
}

}  // namespace corvane::flash
