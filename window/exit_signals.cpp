#include "window/exit_signals.h"

#include <QSocketNotifier>

#ifdef _WIN32

// Windows sends a window program no such signals: closing it is the way out.
namespace corvane {
ExitSignals::ExitSignals() = default;
ExitSignals::~ExitSignals() = default;
void ExitSignals::Watch(Handler handler) { handler_ = std::move(handler); }
void ExitSignals::Drain() {}
}  // namespace corvane

#else

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace corvane {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Written by the handler only; async-signal-safe by being a plain int.
volatile sig_atomic_t writeEnd = -1;

extern "C" void OnExitSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // A full pipe already holds a signal to act on: losing this byte is fine.
  [[maybe_unused]] const ssize_t ignored = write(writeEnd, &byte, 1);
  errno = saved;
}

}  // namespace

ExitSignals::ExitSignals() {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
  writeEnd = pipe_[1];
  struct sigaction action {};
  action.sa_handler = OnExitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kSignals) sigaction(signal, &action, nullptr);
}

ExitSignals::~ExitSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) sigaction(signal, &action, nullptr);
  writeEnd = -1;
  delete notifier_;
  close(pipe_[0]);
  close(pipe_[1]);
}

void ExitSignals::Watch(Handler handler) {
  handler_ = std::move(handler);
  if (notifier_ == nullptr) {
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
  }
}

void ExitSignals::Drain() {
  unsigned char bytes[16];
  ssize_t got = 0;
  while ((got = read(pipe_[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      if (received_ == 0) received_ = bytes[i];
      if (handler_) handler_(bytes[i]);
    }
  }
}

}  // namespace corvane

#endif
