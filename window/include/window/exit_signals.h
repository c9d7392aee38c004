#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace corvane {

// SIGINT, SIGTERM and SIGHUP, turned into a call on the window thread, so the
// program ends as closing its window does (port closed, its lock and
// exclusive mode released, receive thread joined) instead of dying with the
// port held. The handler only writes the signal's number to a pipe; the
// event loop reads it. One per process.
class ExitSignals final : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void(int signal)>;

  // Installs the handlers; call before anything can take long.
  ExitSignals();
  ~ExitSignals() override;
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

  // From the event loop on: handler runs once per signal received.
  void Watch(Handler handler);
  // The first signal received; 0 if none.
  int Received() const { return received_; }

 private:
  void Drain();

  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  Handler handler_;
  int received_ = 0;
};

// The exit status of a program a signal ended: 128 + its number.
inline int ExitStatusForSignal(int signal) { return 128 + signal; }

}  // namespace corvane
