// The engine's surface for a front end on another thread: every call kept in
// order, applied there later.
#pragma once

#ifndef CORVANE_MAY_USE_HOST
#error "host/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "control/operator_surface.h"
#include "host/engine.h"

namespace corvane {

// The most lines a log keeps: OperatorSurface::AddLogLine drops the oldest
// once it holds more than 100.
inline constexpr int kLogKeeps = 101;

// The handlers' calls are taken on the engine's thread and queued; the front
// end's thread applies them to its own surface, in the order made, whenever
// it gets to it. The engine never waits for that: queuing takes a lock held
// only for a push or a swap. The controls' states are also kept here, on the
// engine's side, as the handlers last set them: a command from a control that
// the front end still shows enabled, but that the handlers have disabled
// since, is known as such where it is run.
class QueuedSurface final : public OperatorSurface {
 public:
  // Told on the engine's thread, by Flush, when the queue was empty at the
  // last application and holds a call now: the front end's thread is to
  // apply it (one notice for all calls queued until then).
  using Notify = std::function<void()>;
  explicit QueuedSurface(Notify notify);
  // The engine's thread, before it waits: the notice, if one is due. Waking
  // the front end's thread costs the engine a system call, which is kept
  // off the path from an answer to the next record.
  void Flush();

  // The engine's thread.
  void SetEnabled(Control control, bool enabled) override;
  void SetText(Control control, const std::string& text) override;
  void SetTitle(const std::string& title) override;
  void ClearLog(Log log) override;
  void AddLogLine(Log log, const std::string& text) override;
  void ShowProgress(std::int64_t done, std::int64_t total) override;
  void RunEnded(RunOutcome outcome) override;
  void ConnectEnded(const ConnectOutcome& outcome) override;
  void CaptureEnded(const CaptureEnd& end) override;
  void EraseEnded(const EraseEnd& end) override;
  void ResetAnswered(int status) override;
  // The queue keeps every call until it is applied, however many (for
  // ApplyUpTo); given before the engine queues anything.
  void KeepEveryCall() {
    compacts_ = false;
    compactAt_ = static_cast<std::size_t>(-1);
  }
  // As the handlers last set it; a control starts enabled, as a widget does.
  bool Enabled(Control control) const { return enabled_[static_cast<int>(control)]; }

  // Told, on the applying thread, each line of log that was not applied
  // because what follows it pushes it out of its log anyway (for an echo of
  // every status line). Such lines are then kept until they are told: given
  // before the engine queues anything, and only where they are needed.
  using Passed = std::function<void(const std::string& line)>;
  void SetPassed(Log log, Passed passed) { passed_[static_cast<int>(log)] = std::move(passed); }

  // The front end's thread: applies every call queued so far, in order;
  // how many were queued. Of a log that is given more lines than it keeps
  // (a flood), only the lines it ends with are applied: what the log shows
  // is the same, and a front end that is slower than the engine never falls
  // further behind than one application. The queue itself drops such lines
  // as it grows, so a flood between two applications costs no memory.
  std::size_t ApplyTo(OperatorSurface& surface);
  // How many calls have been queued since the start: on the engine's thread,
  // the mark of what a command has shown so far.
  std::uint64_t Queued() const;
  // The front end's thread: applies the calls queued up to the mark, in
  // order; true when later ones are left (they are not notified again).
  // Only for a queue that keeps every call (KeepEveryCall): a dropped call
  // before the mark would be missed.
  bool ApplyUpTo(OperatorSurface& surface, std::uint64_t mark);
  // Drops what is queued and every later call (the front end has gone).
  void Discard();

 private:
  struct ControlState {
    Control control;
    bool enabled;
  };
  struct Text {
    Control control;
    std::string text;
  };
  struct Title {
    std::string title;
  };
  struct Clear {
    Log log;
  };
  struct Line {
    Log log;
    std::string text;
  };
  struct Progress {
    std::int64_t done;
    std::int64_t total;
  };
  struct Reset {
    int status;
  };
  using Call = std::variant<ControlState, Text, Title, Clear, Line, Progress, RunOutcome,
                            ConnectOutcome, CaptureEnd, EraseEnd, Reset>;

  struct Entry {
    std::uint64_t seq;  // its place in the order, from 1
    Call call;
  };
  // Queued this many, the calls that a front end would skip are dropped.
  static constexpr std::size_t kCompactAt = 1024;

  void Queue(Call call);
  void Compact();
  static std::array<std::size_t, 2> FirstThatCount(const std::vector<Entry>& calls);
  static bool Skipped(const Call& call, std::size_t at, const std::array<std::size_t, 2>& from);
  void Apply(OperatorSurface& surface, const std::vector<Call>& passed,
             const std::vector<Entry>& calls) const;

  Notify notify_;
  std::array<Passed, 2> passed_;
  std::array<bool, static_cast<int>(Control::kCount)> enabled_;
  mutable std::mutex mutex_;
  std::vector<Entry> calls_;
  std::vector<Call> passedLines_;  // lines dropped by a compaction, for passed_
  std::size_t compactAt_ = kCompactAt;
  bool compacts_ = true;
  std::uint64_t queued_ = 0;   // calls queued since the start
  std::uint64_t applied_ = 0;  // of them, taken to be applied
  bool discarded_ = false;
  bool notifyDue_ = false;  // queued into an empty queue, not told yet
};

// The command of an operator's control, as the engine is to run it: only if
// the handlers still have that control enabled when it arrives. The front end
// may show a state a frame old, so a click can come after its control was
// disabled (Erase pressed twice in one frame): that click is ignored.
Engine::Command FromControl(const QueuedSurface& face, Control control, Engine::Command command);

}  // namespace corvane
