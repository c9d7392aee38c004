// The window's reaction to the signals that ask the program to stop.
#include "window/exit_signals.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

namespace corvane {

namespace {

// Posted, so that it runs on the window's thread, in its event loop.
void PostClose(QWidget* window) {
  QMetaObject::invokeMethod(
      window,
      [window] {
        window->close();  // runs FormClose
        QApplication::quit();
      },
      Qt::QueuedConnection);
}

}  // namespace

// Every signal closes the window: closing twice is harmless, and a window
// that cannot close is ended by the third.
ExitSignals::ExitSignals() : watch_([this] { Close(); }) {
  watch_.OnSignalAgain([this] { Close(); });
}

void ExitSignals::Watch(QWidget& window) {
  std::lock_guard<std::mutex> lock(mutex_);
  window_ = &window;
  if (pending_) PostClose(window_);
  pending_ = false;
}

void ExitSignals::Unwatch() {
  std::lock_guard<std::mutex> lock(mutex_);
  window_ = nullptr;
}

void ExitSignals::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (window_ == nullptr) {
    pending_ = true;
  } else {
    PostClose(window_);
  }
}

}  // namespace corvane
