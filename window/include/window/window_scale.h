// WindowScale: the window's font chosen for the scale of the screen it is on.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "window/window_fonts.h"

class QScreen;
class QWidget;

namespace corvane {

// Keeps the window's text drawn at the scale of the screen it is on: the
// window font for 100 %, its scalable stand-in for any other device-pixel
// ratio (WindowFonts::WindowAt). Follows the window to a screen of another
// scale, and its screen to another scale; Qt redraws the window then.
class WindowScale final : public QObject {
 public:
  // Chooses for the screen the window is on now, and from then on.
  WindowScale(QWidget& window, WindowFonts fonts);
  WindowScale(const WindowScale&) = delete;
  WindowScale& operator=(const WindowScale&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Follow();
  void WatchScreen();

  QWidget& window_;
  WindowFonts fonts_;
  bool scaled_ = false;  // the scalable stand-in is the window's font
  QPointer<QScreen> screen_;
  QMetaObject::Connection screenScale_;
};

}  // namespace corvane
