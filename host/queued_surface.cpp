#include "host/queued_surface.h"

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
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    if (discarded_) return;
    first = calls_.empty();
    calls_.push_back(std::move(call));
  }
  if (first && notify_) notify_();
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
  std::vector<Call> calls;
  {
    std::lock_guard lock(mutex_);
    calls.swap(calls_);
  }
  for (const Call& call : calls) {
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
  return calls.size();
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
}

}  // namespace corvane
