// SIGINT, SIGTERM and SIGHUP, blocked in every thread and taken by a thread
// of their own with sigwait.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <utility>

#include "host/interrupt_watch.h"

namespace corvane {

namespace {

// A signal the program was started with ignored (a background job of a
// script, nohup) stays ignored, as the one who started it asked.
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  return set;
}

}  // namespace

std::string InterruptWatch::SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

void InterruptWatch::EndAtOnce(int status) {
  static const char kText[] = "Interrupted\n";
  (void)!write(STDERR_FILENO, kText, sizeof kText - 1);
  _exit(status);
}

InterruptWatch::InterruptWatch(Reaction onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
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
      if (sigismember(&set, sig) == 1) Deliver(sig);
    }
  });
}

InterruptWatch::~InterruptWatch() {
  stopping_ = true;
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
  // No signal is taken any more: the reaction to a second one, if it
  // started, is the last thread that may touch this object.
  if (againThread_.joinable()) againThread_.join();
}

}  // namespace corvane
