// The engine's loop: posted commands, the supervision timer's deadlines and the
// port's lines, run in turn on the one thread that owns the handlers.
#include "host/engine.h"

#include <algorithm>
#include <exception>
#include <string>

namespace corvane {

namespace {

std::optional<SteadyClock::time_point> Earliest(std::optional<SteadyClock::time_point> a,
                                                std::optional<SteadyClock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

int WaitMilliseconds(std::optional<SteadyClock::time_point> until, SteadyClock::time_point now) {
  if (!until) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now);
  if (left.count() <= 0) return 0;
  const long long ms = std::min<long long>(left.count(), 1 << 30);
  const long long lead = ms / 100 + 5;
  return static_cast<int>(ms > lead ? ms - lead : ms);
}

Engine::Engine(OperatorSurface& surface, SerialPort& port, std::unique_ptr<ImageFile> image,
               Hooks hooks)
    : surface_(surface),
      port_(port),
      hooks_(std::move(hooks)),
      link_(port),
      control_(surface, timer_, clock_, link_, std::move(image)) {}

template <typename Handler>
void Engine::Guarded(const Handler& handler) {
  if (!hooks_.reportFailures) {
    handler();
    return;
  }
  try {
    handler();
  } catch (const std::exception& error) {
    surface_.AddLogLine(Log::StatusLog, std::string("ERROR - ") + error.what());
  } catch (...) {
    surface_.AddLogLine(Log::StatusLog, "ERROR - unexpected failure");
  }
}

Engine::Wait Engine::RunUntil(const std::function<bool()>& done, std::optional<TimePoint> until) {
  for (;;) {
    if (RunPosted()) continue;
    if (done()) return Wait::Done;
    if (hooks_.interrupted && hooks_.interrupted()) return Wait::Interrupted;
    const auto now = SteadyClock::now();
    const std::optional<TimePoint> own = hooks_.tick ? hooks_.tick(now) : std::nullopt;
    if (timer_.TakeExpiry(now)) {
      Guarded([this] { control_.SupervisionExpired(); });
      continue;
    }
    if (until && now >= *until) return Wait::Due;

    const auto next = Earliest(Earliest(timer_.Deadline(), until), own);
    if (hooks_.beforeWait) hooks_.beforeWait();
    if (!EnterWait()) continue;
    const std::string line = port_.RecvString(WaitMilliseconds(next, SteadyClock::now()));
    const int error = line.empty() ? port_.LastError() : 0;
    LeaveWait();
    if (!line.empty()) {
      Guarded([this, &line] { control_.ProcessReceivedLine(line); });
      if (hooks_.lineHandled) hooks_.lineHandled();
      continue;
    }
    if (error == 0 || error == kErrTimedOut || error == kErrWokenUp) continue;
    // The device has gone: a run ends at once, and the port is closed with
    // its own lines.
    if (port_.TakeVanish()) {
      if (hooks_.vanished) hooks_.vanished();
      Guarded([this] { control_.PortVanished(); });
      continue;
    }
    // Closed, or failed some other way: nothing more will arrive, but the
    // supervision still runs to its end.
    if (hooks_.sleepUntil) {
      if (!next) return Wait::Due;
      hooks_.sleepUntil(*next);
      continue;
    }
    SleepForPost(next);
  }
}

std::uint64_t Engine::Post(Command command) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(command));
    ticket = ++postedCount_;
  }
  changed_.notify_all();
  // Ends the loop's wait in the port at once, or its next wait if it is not
  // waiting yet.
  port_.WakeReader();
  return ticket;
}

bool Engine::RunPosted() {
  std::deque<Command> batch;
  {
    std::lock_guard lock(mutex_);
    if (posted_.empty()) return false;
    batch.swap(posted_);
  }
  for (Command& command : batch) {
    Guarded([this, &command] { command(control_); });
    std::lock_guard lock(mutex_);
    ++ranCount_;
    if (watchers_ > 0) changed_.notify_all();
  }
  return true;
}

bool Engine::EnterWait() {
  std::lock_guard lock(mutex_);
  if (!posted_.empty()) return false;
  waiting_ = true;
  if (watchers_ > 0) changed_.notify_all();
  return true;
}

void Engine::LeaveWait() {
  std::lock_guard lock(mutex_);
  waiting_ = false;
}

void Engine::SleepForPost(std::optional<TimePoint> until) {
  std::unique_lock lock(mutex_);
  if (!posted_.empty()) return;
  waiting_ = true;
  if (watchers_ > 0) changed_.notify_all();
  const auto posted = [this] { return !posted_.empty(); };
  if (until) {
    changed_.wait_until(lock, *until, posted);
  } else {
    changed_.wait(lock, posted);
  }
  waiting_ = false;
}

bool Engine::WaitUntilRan(std::uint64_t ticket, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  ++watchers_;
  const bool ran = changed_.wait_for(lock, limit, [&] { return ranCount_ >= ticket; });
  --watchers_;
  return ran;
}

bool Engine::WaitUntilIdle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  ++watchers_;
  const bool idle = changed_.wait_for(lock, limit, [&] { return waiting_ && posted_.empty(); });
  --watchers_;
  return idle;
}

}  // namespace corvane
