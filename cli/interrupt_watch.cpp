#include "cli/interrupt_watch.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace corvane::flash {

namespace {

// The work did not stop for the first interrupt: give up now. Only calls
// that are safe wherever the watching thread may be.
[[noreturn]] void EndAtOnce() {
  static const char kText[] = "Interrupted\n";
#ifdef _WIN32
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kText, sizeof kText - 1, &written, nullptr);
  ExitProcess(130);
#else
  (void)!write(STDERR_FILENO, kText, sizeof kText - 1);
  _exit(130);
#endif
}

#ifdef _WIN32
InterruptWatch* g_watch = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (g_watch == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      g_watch->Deliver();
      return TRUE;
    default:
      return FALSE;
  }
}
#else
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
#endif

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : onInterrupt_(std::move(onInterrupt)) {
#ifdef _WIN32
  g_watch = this;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
  const sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this] {
    const sigset_t watched = WatchedSignals();
    for (;;) {
      int sig = 0;
      if (sigwait(&watched, &sig) != 0) continue;
      if (stopping_) return;
      Deliver();
    }
  });
#endif
}

InterruptWatch::~InterruptWatch() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  g_watch = nullptr;
#else
  stopping_ = true;
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
#endif
}

void InterruptWatch::Deliver() {
  if (interrupted_.exchange(true)) EndAtOnce();
  { std::lock_guard<std::mutex> lock(m_); }
  cv_.notify_all();
  if (onInterrupt_) onInterrupt_();
}

void InterruptWatch::SleepUntil(std::optional<std::chrono::steady_clock::time_point> until) {
  std::unique_lock<std::mutex> lock(m_);
  const auto woken = [this] { return interrupted_.load(); };
  if (until) {
    cv_.wait_until(lock, *until, woken);
  } else {
    cv_.wait(lock, woken);
  }
}

}  // namespace corvane::flash
