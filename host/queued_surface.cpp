// The face's queue: the handlers' surface calls kept in order for the front
// end's thread, and the controls' states on the engine's side.
#include "host/queued_surface.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace corvane {

namespace {

template <typename... Ts>
struct Visitor : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Visitor(Ts...) -> Visitor<Ts...>;

}  // namespace

QueuedSurface::QueuedSurface(Notify notify) : notify_(std::move(notify)) { enabled_.fill(true); }

void QueuedSurface::Queue(Call call) {
  std::lock_guard lock(mutex_);
  if (discarded_) return;
  if (calls_.empty()) notifyDue_ = true;
  calls_.push_back({++queued_, std::move(call)});
  if (calls_.size() >= compactAt_) Compact();
}

void QueuedSurface::Flush() {
  bool due = false;
  {
    std::lock_guard lock(mutex_);
    due = notifyDue_ && !calls_.empty();
    notifyDue_ = false;
  }
  if (due && notify_) notify_();
}

std::array<std::size_t, 2> QueuedSurface::FirstThatCount(const std::vector<Entry>& calls) {
  // Per log, found from the end: the newest clear, or the oldest of the
  // newest kLogKeeps lines, which replace whatever came before them.
  std::array<std::size_t, 2> from{0, 0};
  std::array<bool, 2> found{false, false};
  std::array<int, 2> lines{0, 0};
  for (std::size_t i = calls.size(); i-- > 0;) {
    if (const auto* clear = std::get_if<Clear>(&calls[i].call)) {
      const auto log = static_cast<std::size_t>(clear->log);
      if (!found[log]) from[log] = i;
      found[log] = true;
    } else if (const auto* line = std::get_if<Line>(&calls[i].call)) {
      const auto log = static_cast<std::size_t>(line->log);
      if (!found[log] && ++lines[log] == kLogKeeps) {
        from[log] = i;
        found[log] = true;
      }
    }
  }
  return from;
}

bool QueuedSurface::Skipped(const Call& call, std::size_t at,
                            const std::array<std::size_t, 2>& from) {
  if (const auto* line = std::get_if<Line>(&call)) {
    return at < from[static_cast<std::size_t>(line->log)];
  }
  if (const auto* clear = std::get_if<Clear>(&call)) {
    return at < from[static_cast<std::size_t>(clear->log)];
  }
  return false;
}

// A front end that has not applied the queue for a while (a flood) would
// otherwise hold every line meanwhile: what it would skip goes now.
void QueuedSurface::Compact() {
  const std::array<std::size_t, 2> from = FirstThatCount(calls_);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    if (Skipped(calls_[i].call, i, from)) {
      const auto* line = std::get_if<Line>(&calls_[i].call);
      if (line != nullptr && passed_[static_cast<std::size_t>(line->log)]) {
        passedLines_.push_back(std::move(calls_[i].call));
      }
      continue;
    }
    if (kept != i) calls_[kept] = std::move(calls_[i]);
    ++kept;
  }
  calls_.resize(kept);
  compactAt_ = std::max<std::size_t>(kCompactAt, 2 * kept);
}

void QueuedSurface::SetEnabled(Control control, bool enabled) {
  enabled_[static_cast<int>(control)] = enabled;
  Queue(ControlState{control, enabled});
}
void QueuedSurface::SetText(Control control, const std::string& text) {
  Queue(Text{control, text});
}
void QueuedSurface::SetTitle(const std::string& title) { Queue(Title{title}); }
void QueuedSurface::ClearLog(Log log) { Queue(Clear{log}); }
void QueuedSurface::AddLogLine(Log log, const std::string& text) { Queue(Line{log, text}); }
void QueuedSurface::ShowProgress(std::int64_t done, std::int64_t total) {
  Queue(Progress{done, total});
}
void QueuedSurface::RunEnded(RunOutcome outcome) { Queue(outcome); }
void QueuedSurface::ConnectEnded(const ConnectOutcome& outcome) { Queue(outcome); }
void QueuedSurface::CaptureEnded(const CaptureEnd& end) { Queue(end); }
void QueuedSurface::EraseEnded(const EraseEnd& end) { Queue(end); }
void QueuedSurface::ResetAnswered(int status) { Queue(Reset{status}); }

std::size_t QueuedSurface::ApplyTo(OperatorSurface& surface) {
  std::vector<Entry> calls;
  std::vector<Call> passed;
  std::uint64_t taken = 0;
  {
    std::lock_guard lock(mutex_);
    calls.swap(calls_);
    passed.swap(passedLines_);
    taken = queued_ - applied_;
    applied_ = queued_;
    if (compacts_) compactAt_ = kCompactAt;
  }
  Apply(surface, passed, calls);
  return static_cast<std::size_t>(taken);
}

std::uint64_t QueuedSurface::Queued() const {
  std::lock_guard lock(mutex_);
  return queued_;
}

bool QueuedSurface::ApplyUpTo(OperatorSurface& surface, std::uint64_t mark) {
  std::vector<Entry> calls;
  std::vector<Call> passed;
  bool left = false;
  {
    std::lock_guard lock(mutex_);
    const auto end =
        std::find_if(calls_.begin(), calls_.end(), [mark](const Entry& q) { return q.seq > mark; });
    calls.assign(std::make_move_iterator(calls_.begin()), std::make_move_iterator(end));
    calls_.erase(calls_.begin(), end);
    passed.swap(passedLines_);
    applied_ = std::max(applied_, std::min(mark, queued_));
    left = !calls_.empty();
  }
  Apply(surface, passed, calls);
  return left;
}

void QueuedSurface::Apply(OperatorSurface& surface, const std::vector<Call>& passed,
                          const std::vector<Entry>& calls) const {
  for (const Call& call : passed) {
    const Line& line = std::get<Line>(call);
    passed_[static_cast<std::size_t>(line.log)](line.text);
  }
  const std::array<std::size_t, 2> from = FirstThatCount(calls);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& call = calls[i].call;
    if (Skipped(call, i, from)) {
      const auto* line = std::get_if<Line>(&call);
      if (line != nullptr && passed_[static_cast<std::size_t>(line->log)]) {
        passed_[static_cast<std::size_t>(line->log)](line->text);
      }
      continue;
    }
    std::visit(Visitor{
                   [&](const ControlState& c) { surface.SetEnabled(c.control, c.enabled); },
                   [&](const Text& c) { surface.SetText(c.control, c.text); },
                   [&](const Title& c) { surface.SetTitle(c.title); },
                   [&](const Clear& c) { surface.ClearLog(c.log); },
                   [&](const Line& c) { surface.AddLogLine(c.log, c.text); },
                   [&](const Progress& c) { surface.ShowProgress(c.done, c.total); },
                   [&](RunOutcome c) { surface.RunEnded(c); },
                   [&](const ConnectOutcome& c) { surface.ConnectEnded(c); },
                   [&](const CaptureEnd& c) { surface.CaptureEnded(c); },
                   [&](const EraseEnd& c) { surface.EraseEnded(c); },
                   [&](const Reset& c) { surface.ResetAnswered(c.status); },
               },
               call);
  }
}

Engine::Command FromControl(const QueuedSurface& face, Control control, Engine::Command command) {
  return [&face, control, command = std::move(command)](TargetControl& handlers) {
    if (face.Enabled(control)) command(handlers);
  };
}

void QueuedSurface::Discard() {
  std::lock_guard lock(mutex_);
  discarded_ = true;
  calls_.clear();
  passedLines_.clear();
  applied_ = queued_;
}

}  // namespace corvane
