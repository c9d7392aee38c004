// The logs and the bar as a screen reader follows them. Needs accessibility
// on: ctest runs these under tests/window/tools/corvane-a11y-session (a private bus, the
// AT-SPI bus, xcb on Xvfb); elsewhere they are skipped.

#include <QAccessible>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <vector>

#include "window/add_log_line.h"
#include "window/run_progress.h"
#include "window_testing.h"

namespace corvane::testing {
namespace {

// What the logs told screen readers, caught before the bridge sends it on.
struct Told {
  QAccessible::Event type;
  int position;
  QString text;
  bool withinChange;  // told while a line was being added
};

struct Listener {
  QObject* watched = nullptr;
  bool inChange = false;
  std::vector<Told> told;
};
Listener* listening = nullptr;

void Catch(QAccessibleEvent* event) {
  if (listening != nullptr && event->object() == listening->watched) {
    switch (event->type()) {
      case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        listening->told.push_back(
            {e->type(), e->changePosition(), e->textInserted(), listening->inChange});
        return;
      }
      case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        listening->told.push_back(
            {e->type(), e->changePosition(), e->textRemoved(), listening->inChange});
        return;
      }
      case QAccessible::TextUpdated:
        listening->told.push_back({event->type(), -1, {}, listening->inChange});
        return;
      default:
        break;
    }
  }
  // Everything else goes on to the bridge as without this test.
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(Catch);
}

class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test program's main waits for it when it is asked for.
    if (!QAccessible::isActive()) {
      GTEST_SKIP() << "accessibility is off (run under tests/window/tools/corvane-a11y-session)";
    }
    window.resize(480, 300);
    view.setGeometry(10, 10, 449, 265);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void TearDown() override {
    QAccessible::installUpdateHandler(nullptr);
    listening = nullptr;
  }
  void Listen() {
    listener.watched = &view;
    listening = &listener;
    QAccessible::installUpdateHandler(Catch);
  }

  QWidget window;
  QPlainTextEdit& view = *new QPlainTextEdit(&window);
  Listener listener;
};

// A burst far past the cap, a clear within it, empty lines and lone CRs:
// applied to the text the reader knew before, what it was told gives the
// text the log holds, and it was told so once a frame, after the changes.
TEST_F(AccessibilityTest, TheLogTellsOnceAFrameAndNothingIsLost) {
  LogLines log(view);
  for (int i = 0; i < 30; ++i) log.AddLogLine(QStringLiteral("before %1").arg(i));
  log.Announce();
  QString known = view.toPlainText();
  Listen();
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(reader->textInterface(), nullptr);

  QElapsedTimer elapsed;
  elapsed.start();
  for (int i = 0; i < 5000; ++i) {
    listener.inChange = true;
    if (i == 2500) {
      log.Clear();
    } else {
      log.AddLogLine(i % 13 == 0   ? QString()
                     : i % 17 == 0 ? QStringLiteral("cr\r%1").arg(i)
                                   : QStringLiteral("line %1 ").arg(i).repeated(1 + i % 5));
    }
    listener.inChange = false;
    if (i % 7 == 0) {
      QApplication::processEvents();
      // What a reader reads is current, whatever it has been told so far.
      QAccessibleTextInterface& text = *reader->textInterface();
      ASSERT_EQ(text.text(0, text.characterCount()), view.toPlainText()) << "line " << i;
    }
  }
  const qint64 frames = elapsed.elapsed() / kLogFrameMs;
  if (log.AnnouncementPending()) log.Announce();

  for (const Told& t : listener.told) {
    ASSERT_FALSE(t.withinChange) << "told between a change and the next record";
    ASSERT_NE(t.type, QAccessible::TextUpdated) << "a notice for a single edit";
    if (t.type == QAccessible::TextRemoved) {
      ASSERT_EQ(known.mid(t.position, t.text.size()), t.text);
      known.remove(t.position, t.text.size());
    } else {
      ASSERT_LE(t.position, known.size());
      known.insert(t.position, t.text);
    }
  }
  EXPECT_EQ(known, view.toPlainText());
  // At most a removal and an insertion a frame, and the last ones after it.
  EXPECT_LE(static_cast<qint64>(listener.told.size()), 2 * (frames + 3));
  EXPECT_GT(listener.told.size(), 2u);
}

// The bar's value, as a reader reads it, is that of the last block at once.
TEST_F(AccessibilityTest, TheBarsValueIsCurrentWhenRead) {
  auto* bar = new QProgressBar(&window);
  bar->setGeometry(10, 10, 300, 16);
  bar->show();
  RunProgress progress(*bar);
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(bar);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(reader->valueInterface(), nullptr);
  for (int done = 0; done <= 200; ++done) {
    progress.Show(done, 200);
    ASSERT_EQ(reader->valueInterface()->currentValue().toInt(), done);
    if (done % 10 == 0) QApplication::processEvents();
  }
}

}  // namespace
}  // namespace corvane::testing
