#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QFont>

namespace corvane {

// The window's three fonts: "MS Sans Serif" 8 pt for the window, its labels
// and buttons, "Courier" for the status log and "Courier New" for the
// response log, or the nearest substitutes found on this system.
struct WindowFonts {
  QFont window;
  QFont statusLog;
  QFont responseLog;
};

// Registers the substitutes shipped outside the font configuration (Wine's
// bitmap "MS Sans Serif") once, then chooses. Needs a QGuiApplication.
WindowFonts ChooseWindowFonts();

// Called before the application exists. On Windows: Qt's FreeType font engine,
// so that the fonts shipped beside the program render as on Linux (Windows' own
// engines drop glyphs of the bitmap-strike "MS Sans Serif", such as "I"). An
// explicit QT_QPA_PLATFORM is left as it is.
void SelectFontEngine();

}  // namespace corvane
