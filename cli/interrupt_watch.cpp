#include "cli/interrupt_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <utility>

namespace corvane::flash {

namespace {

sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Blocks the signals before the thread starts, so it inherits the mask too.
int BlockSignals() {
  const sigset_t set = WatchedSignals();
  return pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : onInterrupt_((BlockSignals(), std::move(onInterrupt))) {
  int p[2];
  if (pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = p[0];
    wakeWrite_ = p[1];
  }
  thread_ = std::thread([this] { Watch(); });
}

InterruptWatch::~InterruptWatch() {
  stopping_ = true;
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
  if (wakeRead_ >= 0) close(wakeRead_);
  if (wakeWrite_ >= 0) close(wakeWrite_);
}

void InterruptWatch::Watch() {
  const sigset_t set = WatchedSignals();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (stopping_) return;
    if (interrupted_.exchange(true)) {
      // The work did not stop for the first one: give up now.
      static const char kText[] = "Interrupted\n";
      (void)!write(STDERR_FILENO, kText, sizeof kText - 1);
      _exit(130);
    }
    const char byte = 1;
    if (wakeWrite_ >= 0) (void)!write(wakeWrite_, &byte, 1);
    if (onInterrupt_) onInterrupt_();
  }
}

}  // namespace corvane::flash
