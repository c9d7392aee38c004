// WindowScale: the window's font chosen for the scale of the screen it is on.
#include "window/window_scale.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>
#include <utility>

namespace corvane {

WindowScale::WindowScale(QWidget& window, WindowFonts fonts)
    : QObject(&window), window_(window), fonts_(std::move(fonts)) {
  window_.installEventFilter(this);
  Follow();
}

bool WindowScale::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_) {
    switch (event->type()) {
      // Moved to another screen (Qt sends this to the window and each of
      // its children), or shown on one for the first time.
      case QEvent::ScreenChangeInternal:
      case QEvent::Show:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
      case QEvent::DevicePixelRatioChange:
#endif
        Follow();
        break;
      default:
        break;
    }
  }
  return false;
}

void WindowScale::Follow() {
  WatchScreen();
  const qreal ratio = window_.devicePixelRatioF();
  const bool scaled = !qFuzzyCompare(ratio, 1.0);
  // Set only on a change: at 100 % the window keeps the very font it was
  // built with.
  if (scaled != scaled_) {
    scaled_ = scaled;
    window_.setFont(fonts_.WindowAt(ratio));
  }
}

// A screen's scale can change while the window stays on it (the desktop's
// scale setting, Windows' display settings): Qt tells of it through the
// screen's resolution, and the window's own ratio follows once Qt has taken
// it in, hence the queued look.
void WindowScale::WatchScreen() {
  QScreen* screen = window_.screen();
  if (screen == screen_) return;
  QObject::disconnect(screenScale_);
  screen_ = screen;
  if (screen == nullptr) return;
  screenScale_ = QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                                  [this] { QTimer::singleShot(0, this, [this] { Follow(); }); });
}

}  // namespace corvane
