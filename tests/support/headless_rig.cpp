/*
 * Lines cross from the receive thread to the test's thread through one queue under one mutex.
 * HandOff queues a line and sleeps; Pump passes it to the control and raises linesHandled_, which
 * wakes the sleeper. When no line comes in time, Pump calls Expire in place of a real timer.
 * StopReception ends this for good: nothing here clears stopping_ again, so one rig receives once.
 */
#include "tests/support/headless_rig.h"

#include <algorithm>

#include "protocol/hex.h"

namespace corvane::testing {

bool RecordingSurface::MemoHas(const std::string& line) const {
  return std::find(memo.begin(), memo.end(), line) != memo.end();
}

bool RecordingSurface::MemoHasPrefix(const std::string& prefix) const {
  return std::any_of(memo.begin(), memo.end(),
                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

int RecordingSurface::MemoIndex(const std::string& line, int from) const {
  for (int i = std::max(from, 0); i < static_cast<int>(memo.size()); ++i) {
    if (memo[static_cast<std::size_t>(i)] == line) return i;
  }
  return -1;
}

bool HeadlessRig::Start(const std::string& portName) {
  control.SetPortSettings({portName, 115200});
  control.Start([this] {
    recv_ = std::make_unique<TCRecvThread>(
        port, [this](const std::string& line) { HandOff(line); },
        [this] {
          std::lock_guard lock(mutex);
          stopping_ = true;
          changed.notify_all();
        });
  });
  return surface.MemoHas("Port " + portName + " open");
}

void HeadlessRig::StopReception() {
  {
    std::lock_guard lock(mutex);
    stopping_ = true;
    changed.notify_all();
  }
  recv_.reset();
}

void HeadlessRig::HandOff(const std::string& line) {
  std::unique_lock lock(mutex);
  if (stopping_) return;
  // Lines are numbered from 0: the first has mine 0 and is released when linesHandled_ becomes 1.
  const long mine = linesQueued_++;
  lines_.push_back(line);
  changed.notify_all();
  changed.wait(lock, [&] { return stopping_ || linesHandled_ > mine; });
}

bool HeadlessRig::Pump(const std::function<bool()>& done, std::chrono::milliseconds within,
                       const Silence* silence) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (!done()) {
    std::unique_lock lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    // With after at 50 ms and 10 s left, this pass waits 50 ms at most. Near the end the deadline
    // is the nearer limit, and reaching it returns without an expiry.
    const auto until = silence != nullptr ? std::min(end, now + silence->after) : end;
    bool known = false;
    changed.wait_until(lock, until, [&] {
      if (!lines_.empty()) return true;
      known = silence != nullptr && silence->known && silence->known();
      return known;
    });
    if (!lines_.empty()) {
      const std::string line = lines_.front();
      // The control works without the mutex held, but the line is popped and counted only
      // afterwards, so HandOff cannot return early.
      lock.unlock();
      control.ProcessReceivedLine(line);
      lock.lock();
      lines_.pop_front();
      ++linesHandled_;
      changed.notify_all();
      continue;
    }
    if (std::chrono::steady_clock::now() >= end) return done();
    if (silence == nullptr) continue;
    if (known && silence->taken) silence->taken();
    lock.unlock();
    Expire();
  }
  return true;
}

bool HeadlessRig::Expire() {
  if (!Inspect(control).SupervisionArmed()) return false;
  if (Inspect(control).SupervisionRole() == Supervision::Retransmission) {
    const auto& frame = Inspect(control).Records().LastFrame;
    if (frame[0] == '*') {
      // The four hex digits after the star are the key: a frame starting "*0002" counts under 2.
      ++expiries[HexToInt(std::string(reinterpret_cast<const char*>(&frame[1]), 4))];
    }
    ++programExpiries;
  }
  control.SupervisionExpired();
  return true;
}

void HeadlessRig::Program(const std::string& path) {
  // Noted before the start, so an outcome reported from within StartProgramming already belongs to
  // this run.
  outcomesBefore_ = surface.outcomes.size();
  control.ChooseImage(path);
  control.StartProgramming();
}

std::optional<RunOutcome> HeadlessRig::Outcome() const {
  if (surface.outcomes.size() <= outcomesBefore_) return std::nullopt;
  return surface.outcomes.back();
}

}  // namespace corvane::testing
