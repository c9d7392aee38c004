// The window's reaction to the signals that ask the program to stop.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <mutex>

#include "host/interrupt_watch.h"

class QWidget;

namespace corvane {

// The window's reaction to SIGINT, SIGTERM and SIGHUP: the program ends as
// closing its window does (port closed, its lock and exclusive mode
// released, receive thread joined) instead of dying with the port held. The
// signals are taken by the program's one watcher (host/), and the close
// reaches the window thread by a queued call: nothing on the watcher's
// thread touches a widget. One per process.
class ExitSignals {
 public:
  // Takes the signals; construct it before any other thread starts.
  ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

  // The window each signal closes, from now on; a signal that came before is
  // acted on now. Call Unwatch before the window goes.
  void Watch(QWidget& window);
  void Unwatch();
  // The first signal received; 0 if none.
  int Received() const { return watch_.Signal(); }

 private:
  // On the watcher's thread.
  void Close();

  std::mutex mutex_;
  QWidget* window_ = nullptr;
  bool pending_ = false;  // a signal came while no window was watched
  InterruptWatch watch_;  // last: its thread may call Close as soon as it runs
};

// The exit status of a program a signal ended: 128 + its number.
inline int ExitStatusForSignal(int signal) { return 128 + signal; }

}  // namespace corvane
