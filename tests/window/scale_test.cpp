// The window at 100 %, 125 %, 150 % and 200 %: four screens of Qt's offscreen
// platform side by side, one for each scale, and the window moved from one
// to the next as an operator drags it. Its captions are measured in the
// pixels drawn at each scale.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <vector>

#include "window_testing.h"

namespace corvane::testing {
namespace {

constexpr double kScales[] = {1.0, 1.25, 1.5, 2.0};

QScreen* ScreenOfScale(double scale) {
  for (QScreen* screen : QGuiApplication::screens()) {
    if (qFuzzyCompare(screen->devicePixelRatio(), scale)) return screen;
  }
  return nullptr;
}

// The rows of dark pixels in an image: the height of what is drawn in black
// on a light ground.
int InkHeight(const QImage& image) {
  int top = -1;
  int bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  }
  return top < 0 ? 0 : bottom - top + 1;
}

// The ink of text as the widget's font draws it at a scale, in that scale's
// pixels.
QRect Ink(const QString& text, const QFont& font, double scale) {
  QImage image(static_cast<int>(std::ceil(400 * scale)), static_cast<int>(std::ceil(40 * scale)),
               QImage::Format_RGB32);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(5, 25), text);
  }
  int left = image.width();
  int right = -1;
  int top = image.height();
  int bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 160) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  return right < 0 ? QRect() : QRect(left, top, right - left + 1, bottom - top + 1);
}

bool WineFonts() { return QFontInfo(QFont(QStringLiteral("Tahoma"))).family() == "Tahoma"; }

class ScaleTest : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override {
    for (double scale : kScales) {
      ASSERT_NE(ScreenOfScale(scale), nullptr) << "no screen at " << scale;
    }
    window.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.form.get()));
  }
  // As an operator drags the window over to the screen.
  void MoveTo(double scale) {
    QScreen* screen = ScreenOfScale(scale);
    window.form->windowHandle()->setScreen(screen);
    window.form->move(screen->geometry().topLeft() + QPoint(20, 20));
    ASSERT_TRUE(WaitForWindow([&] {
      return qFuzzyCompare(window.form->devicePixelRatioF(), scale) &&
             window.form->screen() == screen;
    }));
    QApplication::processEvents();
  }
  // The window as drawn, nothing held back for its frame's end (a widget
  // whose updates are held is left out of a grab).
  QImage Grab() {
    window.form->Surface().RepaintLogs();
    QApplication::processEvents();
    return window.form->grab().toImage();
  }

  PtyPair pty;
  FormInFolder window{pty.SlavePath()};
};

// The captions are drawn at the scaled size: the ink of "Comms Port:" is
// about scale x 9 px tall (the strike's 9 px at 100 %), in the label itself.
TEST_P(ScaleTest, CaptionsAreDrawnAtTheScaledSize) {
  const double scale = GetParam();
  MoveTo(scale);
  auto* label = window.Find<QLabel>("TCommPort");
  const QImage drawn = label->grab().toImage();
  ASSERT_EQ(drawn.width(), static_cast<int>(std::round(label->width() * scale)));
  const int ink = InkHeight(drawn);
  std::printf("scale %.2f: \"Comms Port:\" ink %d px tall, font %s\n", scale, ink,
              qPrintable(QFontInfo(label->font()).family()));
  if (WineFonts()) {
    EXPECT_NEAR(ink, 9 * scale, 1.0) << "font " << QFontInfo(label->font()).family().toStdString();
  } else {
    // The stand-ins without Wine's fonts are scalable and a pixel smaller.
    EXPECT_NEAR(ink, 8 * scale, 1.5);
  }
}

// Every caption fits its control at every scale, with the room the layout
// test asks for at 100 %.
TEST_P(ScaleTest, EveryCaptionFits) {
  const double scale = GetParam();
  MoveTo(scale);
  for (QWidget* widget : window.form->findChildren<QWidget*>()) {
    QString text;
    int roomX = 0;
    int roomY = 0;
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      text = button->text();
      roomX = 6;  // the bevel
      roomY = 4;
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      text = label->text();
    } else {
      continue;
    }
    SCOPED_TRACE(widget->objectName().toStdString());
    const QRect ink = Ink(text, widget->font(), scale);
    EXPECT_LE(ink.width(), (widget->width() - roomX) * scale) << text.toStdString();
    EXPECT_LE(ink.height(), (widget->height() - roomY) * scale) << text.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaleTest, ::testing::ValuesIn(kScales), [](const auto& info) {
  return std::to_string(static_cast<int>(info.param * 100)) + "percent";
});

// At 100 % the window is the bitmap strike's, exactly as if it had never been
// on another screen: dragged to 200 % and back, it draws the same pixels.
TEST_F(ScaleTest, BackAtOneHundredPercentTheWindowIsAsBefore) {
  MoveTo(1.0);
  const QImage before = Grab();
  const QFont font = window.form->font();
  MoveTo(2.0);
  if (WineFonts()) {
    EXPECT_NE(QFontInfo(window.form->font()).family(), QFontInfo(font).family());
  }
  EXPECT_EQ(Grab().size(), before.size() * 2);
  MoveTo(1.0);
  EXPECT_EQ(window.form->font(), font);
  EXPECT_EQ(Grab(), before);
}

// The screen under the window changes its scale (the desktop's setting):
// the window's text follows.
TEST_F(ScaleTest, FontsAreChosenForTheScaleOfTheScreen) {
  MoveTo(1.0);
  const QFont atOneHundred = window.form->font();
  for (double scale : {1.25, 2.0, 1.0}) {
    MoveTo(scale);
    const QString family = QFontInfo(window.form->font()).family();
    if (scale == 1.0) {
      EXPECT_EQ(window.form->font(), atOneHundred);
    } else if (WineFonts()) {
      EXPECT_EQ(family, "Tahoma") << scale;
    }
    // The logs' faces are scalable already and stay.
    EXPECT_EQ(QFontInfo(window.Find<QWidget>("Memo1")->font()).pixelSize(), 11);
  }
}

}  // namespace
}  // namespace corvane::testing

// Qt's offscreen platform with one screen for each scale, side by side.
int main(int argc, char** argv) {
  QTemporaryDir folder;
  const QString config = folder.filePath(QStringLiteral("screens.json"));
  {
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    QString screens;
    int x = 0;
    for (double scale : corvane::testing::kScales) {
      if (!screens.isEmpty()) screens += u',';
      screens +=
          QStringLiteral(R"({"name": "s%1", "x": %2, "y": 0, "width": 2000, "height": 1200, )"
                         R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": %3})")
              .arg(x)
              .arg(x)
              .arg(scale);
      x += 2000;
    }
    file.write(QStringLiteral(R"({"screens": [%1]})").arg(screens).toUtf8());
  }
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
