// The window's fonts: the faces it was designed with or the nearest this
// system has, and a stand-in for a scaled screen.
#include "window/window_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QStandardPaths>
#include <QStringList>
#include <QtGlobal>

namespace corvane {

namespace {

// Pixel sizes, not points: the controls are laid out in pixels and the
// captions must fit them whatever the screen's resolution says.
constexpr int kSansBitmapPixels = 13;  // the 8 pt strike of MS Sans Serif
constexpr int kSansScalablePixels = 11;
constexpr int kLogPixels = 11;
// Wine's Tahoma at 12 px, narrowed to 88 %, has the strike's metrics: the
// same line height, captions as wide within a pixel or two and capitals as
// tall (9 px at 100 %), so every caption keeps the room it has at 100 %.
constexpr int kTahomaPixels = 12;
constexpr int kTahomaStretch = 88;

// Wine keeps its Windows font replacements outside fontconfig's folders; they
// are looked up in the data folders (XDG_DATA_DIRS) at run time. The Windows
// build ships the same fonts in fonts/ beside the program.
void RegisterWineFonts() {
  static const bool registered = [] {
    for (const char* file : {"wine/fonts/ms_sans_serif.ttf", "wine/fonts/tahoma.ttf"}) {
      const QString path = QStandardPaths::locate(QStandardPaths::GenericDataLocation, file);
      if (!path.isEmpty()) QFontDatabase::addApplicationFont(path);
    }
    const QDir shipped(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    for (const QString& name :
         shipped.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files)) {
      QFontDatabase::addApplicationFont(shipped.filePath(name));
    }
    return true;
  }();
  (void)registered;
}

bool HasFamily(const QString& family) { return QFontDatabase::families().contains(family); }

QFont PixelFont(const QStringList& families, int pixels, QFont::StyleHint hint) {
  QFont font;
  font.setFamilies(families);
  font.setStyleHint(hint);
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

WindowFonts ChooseWindowFonts() {
  RegisterWineFonts();
  WindowFonts fonts;
  // A scalable sans at the size that keeps "Erase Program" inside 80 px.
  const QFont scalable =
      PixelFont({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")},
                kSansScalablePixels, QFont::SansSerif);
  if (HasFamily(QStringLiteral("MS Sans Serif"))) {
    fonts.window =
        PixelFont({QStringLiteral("MS Sans Serif")}, kSansBitmapPixels, QFont::SansSerif);
    fonts.windowScaled = scalable;
    if (HasFamily(QStringLiteral("Tahoma"))) {
      fonts.windowScaled = PixelFont({QStringLiteral("Tahoma")}, kTahomaPixels, QFont::SansSerif);
      fonts.windowScaled.setStretch(kTahomaStretch);
      // Full hinting (FreeType's default on Windows) fits each glyph's width
      // to the pixel grid as if unstretched, and the letters spread apart.
      fonts.windowScaled.setHintingPreference(QFont::PreferVerticalHinting);
    }
  } else {
    fonts.window = fonts.windowScaled = scalable;
  }
  // Nimbus Mono PS is URW's Courier (a "Courier" found here is mostly an X11
  // bitmap font without an 11 px size); Liberation Mono has Courier New's
  // metrics.
  fonts.statusLog = PixelFont({QStringLiteral("Nimbus Mono PS"), QStringLiteral("Liberation Mono"),
                               QStringLiteral("DejaVu Sans Mono")},
                              kLogPixels, QFont::TypeWriter);
  fonts.responseLog = PixelFont({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                                 QStringLiteral("DejaVu Sans Mono")},
                                kLogPixels, QFont::TypeWriter);
  return fonts;
}

const QFont& WindowFonts::WindowAt(qreal devicePixelRatio) const {
  return qFuzzyCompare(devicePixelRatio, 1.0) ? window : windowScaled;
}

void SelectFontEngine() {
#ifdef Q_OS_WIN
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
  }
#endif
}

}  // namespace corvane
