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
// A signal the program was started with ignored (a background job of a
// script, nohup) stays ignored, as the one who started it asked.
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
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
  // SIGTERM also ends the watch itself when the program is done, so it is
  // taken here even when it is ignored (a blocked signal is kept, not dropped).
  sigset_t taken = set;
  sigaddset(&taken, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  thread_ = std::thread([this, set, taken] {
    for (;;) {
      int sig = 0;
      if (sigwait(&taken, &sig) != 0) continue;
      if (stopping_) return;
      if (sigismember(&set, sig) == 1) Deliver();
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
