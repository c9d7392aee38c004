// Lines arriving faster than the screen paints: every one handled, in order;
// the logs end with the newest lines; the window stays responsive to the
// operator; painting keeps to the screen's pace.

#include <QEventLoop>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "host/disk_image_file.h"
#include "protocol/outgoing_records.h"
#include "protocol/response_records.h"
#include "tests/support/fakes.h"
#include "window/add_log_line.h"
#include "window/run_progress.h"
#include "window_testing.h"

namespace corvane::testing {
namespace {

// Pushes text into the target's end of the line from a thread of its own, so
// the window's event loop runs meanwhile; repeats it until stopped when
// asked to.
class LineWriter {
 public:
  LineWriter(PtyPair& pty, std::string text, bool repeat)
      : thread_([this, &pty, text = std::move(text), repeat] {
          do {
            std::string_view left = text;
            while (!left.empty() && !stop_) {
              const ssize_t n = ::write(pty.Master(), left.data(), left.size());
              if (n > 0) {
                left.remove_prefix(static_cast<std::size_t>(n));
                continue;
              }
              pollfd p{pty.Master(), POLLOUT, 0};
              ::poll(&p, 1, 20);
            }
          } while (repeat && !stop_);
          done_ = true;
        }) {}
  ~LineWriter() {
    stop_ = true;
    thread_.join();
  }
  bool Done() const { return done_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Runs the window's own event loop until the condition holds; false after
// the deadline. A stream of hand-offs needs the loop itself running: passes of
// processEvents() from outside it were seen to leave a posted line undelivered.
template <typename Condition>
bool RunUntil(Condition condition) {
  if (condition()) return true;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  check.start(1);
  QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline), &loop,
                     &QEventLoop::quit);
  loop.exec();
  return condition();
}

// A window with "COM 1" on a pseudo-terminal, shown, both logs cleared, and
// a count of the lines the response log was given.
class BurstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.form.get()));
    Button("BClearStatus")->click();
    QObject::connect(Log("DataResponse"), &QPlainTextEdit::textChanged, [this] { ++responses; });
  }
  QPushButton* Button(const char* name) { return window.Find<QPushButton>(name); }
  QPlainTextEdit* Log(const char* name) { return window.Find<QPlainTextEdit>(name); }
  TForm1& Form() { return *window.form; }

  PtyPair pty;
  FormInFolder window{pty.SlavePath()};
  int responses = 0;
};

std::string Hex4(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

TEST_F(BurstTest, EveryLineIsHandledAndTheLogsEndWithTheNewest101) {
  constexpr int kLines = 10'000;
  const int sequence = Inspect(Form().Control()).Records().SeqNumber;
  // Valid answers (each with its own target ID and status), lines that are
  // no record, and records that fail their checks, mixed.
  std::vector<std::string> lines;
  std::string lastValidId;
  int lastValidStatus = -1;
  for (int i = 0; i < kLines; ++i) {
    if (i % 7 == 3) {
      lastValidId = Hex4(i);
      lastValidStatus = kStatusLoaderMode | ((i % 2) != 0 ? kStatusFinishedRecord : 0);
      lines.push_back(BuildResponseRecord(lastValidId, sequence, 3, lastValidStatus));
    } else if (i % 7 == 5) {
      std::string bad = BuildResponseRecord(Hex4(i), sequence, 3, kStatusLoaderMode);
      bad.back() = bad.back() == '0' ? '1' : '0';  // its checksum no longer fits
      lines.push_back(bad);
    } else {
      lines.push_back("noise " + std::to_string(i));
    }
  }
  // The handlers alone, over recording fakes, give what the logs must end with.
  FakeSurface expected;
  FakeTimer timer;
  FixedClock clock;
  FakePort port;
  TargetControl reference(expected, timer, clock, port, std::make_unique<DiskImageFile>());
  for (const std::string& line : lines) reference.ProcessReceivedLine(line);
  ASSERT_EQ(expected.response.size(), 101u);
  ASSERT_EQ(expected.memo.size(), 101u);

  std::string burst;
  for (const std::string& line : lines) burst += line + "\r\n";
  const QString before = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
  const QString last = QString::fromStdString(lines.back());
  {
    LineWriter writer(pty, burst, false);
    // The last line shown: every line before it has been handled.
    ASSERT_TRUE(RunUntil([&] {
      return Log("DataResponse")->document()->lastBlock().text().endsWith(u' ' + last);
    })) << responses;
    ASSERT_TRUE(WaitFor([&] { return writer.Done(); }));
  }
  const QString after = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
  // The engine waits for the port again after the last line: nothing more
  // comes, none is still on its way.
  EXPECT_TRUE(Form().Settle());
  QApplication::processEvents();
  // Each answer was handled once: as many accepted as the handlers alone accept.
  EXPECT_EQ(Form().Control().LastAnswer().count, reference.LastAnswer().count);

  const QStringList shown = Log("DataResponse")->toPlainText().split(u'\n');
  ASSERT_EQ(shown.size(), 101);
  const QRegularExpression stamp(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d) "));
  for (int i = 0; i < shown.size(); ++i) {
    const QRegularExpressionMatch match = stamp.match(shown[i]);
    ASSERT_TRUE(match.hasMatch()) << shown[i].toStdString();
    // The clock is read as each line is handled (unless the burst crossed
    // midnight, which leaves the order of the texts no guide).
    if (before <= after) {
      EXPECT_GE(match.captured(1), before);
      EXPECT_LE(match.captured(1), after);
    }
    const std::string& want = expected.response[static_cast<std::size_t>(i)];
    EXPECT_EQ(shown[i].mid(9).toStdString(), want.substr(9)) << "response line " << i;
  }
  const QStringList status = Log("Memo1")->toPlainText().split(u'\n');
  ASSERT_EQ(status.size(), 101);
  for (int i = 0; i < status.size(); ++i) {
    EXPECT_EQ(status[i].toStdString(), expected.memo[static_cast<std::size_t>(i)])
        << "status line " << i;
  }
  EXPECT_EQ(Form().Surface().Lines(Log::ResponseLog).Count(), 101);
  EXPECT_EQ(Form().Surface().Lines(Log::StatusLog).Count(), 101);

  // The target report is that of the last valid record.
  EXPECT_EQ(Inspect(Form().Control()).TargetStatus(), lastValidStatus);
  int reportAt = static_cast<int>(status.size()) - 1;
  while (reportAt >= 0 && !status[reportAt].startsWith(QStringLiteral("Target ID:"))) --reportAt;
  ASSERT_GE(reportAt, 0);
  EXPECT_TRUE(status[reportAt].endsWith(QString::fromStdString(lastValidId)))
      << status[reportAt].toStdString();
  EXPECT_TRUE(status[reportAt + 2].endsWith(QString::fromStdString(Hex4(lastValidStatus))))
      << status[reportAt + 2].toStdString();

  // Once painted, the newest line is in view.
  Form().Surface().RepaintLogs();
  QApplication::processEvents();
  for (const char* name : {"DataResponse", "Memo1"}) {
    QScrollBar* bar = Log(name)->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << name;
  }
}

// During a flood the operator's clicks are queued behind the lines, as real
// input is: each is acted on within the deadline, and the flood goes on
// being handled around it.
TEST_F(BurstTest, ClicksDuringAFloodAreActedOn) {
  const std::string line = BuildResponseRecord("1234", 1, 3, kStatusLoaderMode) + "\r\n";
  std::string chunk;
  for (int i = 0; i < 200; ++i) chunk += line;
  LineWriter writer(pty, chunk, true);
  ASSERT_TRUE(RunUntil([&] { return responses > 1000; }));

  int clearedWith = -1;
  QObject::connect(Button("BClearStatus"), &QPushButton::clicked,
                   [&] { clearedWith = Form().Surface().Lines(Log::ResponseLog).Count(); });
  QMetaObject::invokeMethod(Button("BClearStatus"), "click", Qt::QueuedConnection);
  ASSERT_TRUE(RunUntil([&] { return clearedWith >= 0; }));
  EXPECT_EQ(clearedWith, 0);
  const int afterClear = responses;
  ASSERT_TRUE(RunUntil([&] { return responses > afterClear + 100; }));

  QMetaObject::invokeMethod(Button("connect"), "click", Qt::QueuedConnection);
  ASSERT_TRUE(RunUntil([&] { return Button("connect")->text() == "Connect"; }));
  EXPECT_FALSE(Form().Port().IsOpen());
  EXPECT_TRUE(Log("Memo1")->toPlainText().contains("Comm Port Closed"));
}

// Closing the window while lines stream in ends as promptly as ever.
TEST_F(BurstTest, ClosingDuringAFloodEndsPromptly) {
  std::string chunk;
  for (int i = 0; i < 200; ++i) chunk += "noise\r\n";
  LineWriter writer(pty, chunk, true);
  ASSERT_TRUE(RunUntil([&] { return responses > 1000; }));
  {
    Watchdog watchdog("closing the window during a flood");
    EXPECT_TRUE(Form().close());
  }
  EXPECT_FALSE(Form().Receiving());
}

// Counts the paints of the widget it watches.
class PaintCount : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// Shows the window and lets its first paints pass; from then on counts the
// paints of watched. False if the window never showed.
[[nodiscard]] bool ShowThenCount(QWidget& window, QWidget& watched, PaintCount& count) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  QApplication::processEvents();
  watched.installEventFilter(&count);
  return true;
}

// A log on a window, as in the program.
TEST(LogPaintTest, ABurstOfLinesPaintsOnceAFrame) {
  QWidget window;
  window.resize(320, 220);
  auto& view = *new QPlainTextEdit(&window);
  view.setGeometry(10, 10, 300, 200);
  LogLines log(view);
  PaintCount count;
  ASSERT_TRUE(ShowThenCount(window, *view.viewport(), count));

  QElapsedTimer elapsed;
  elapsed.start();
  for (int i = 1; i <= 1000; ++i) {
    log.AddLogLine(QStringLiteral("line %1").arg(i));
    QApplication::processEvents();
  }
  const qint64 frames = elapsed.elapsed() / kLogFrameMs;
  // The text is there at once, whatever has been painted.
  EXPECT_EQ(view.document()->lastBlock().text(), "line 1000");
  EXPECT_EQ(log.Count(), 101);
  // One paint a frame at most (and a first one), however many lines came.
  EXPECT_LE(count.paints, frames + 2);

  // The frame's end shows what was held back, the newest line in view.
  const bool held = log.RepaintPending();
  EXPECT_EQ(view.viewport()->updatesEnabled(), !held);
  const int paintsBefore = count.paints;
  log.Repaint();
  EXPECT_FALSE(log.RepaintPending());
  EXPECT_TRUE(view.viewport()->updatesEnabled());
  EXPECT_TRUE(view.verticalScrollBar()->updatesEnabled());
  if (held) {
    ASSERT_TRUE(RunUntil([&] { return count.paints > paintsBefore; }));
  }
  EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
}

// A log with fixed scroll bars, as both of the window's are, filling from
// empty: every line lengthens it and changes its vertical bar, yet each part
// of it is painted at most once a frame (the bars and the log's frame paint
// the window beneath them too).
struct PartCase {
  const char* what;
  QWidget* (*part)(QPlainTextEdit&);
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.what; }

class FillingLogTest : public ::testing::TestWithParam<PartCase> {};

TEST_P(FillingLogTest, EachPartPaintsAtMostOnceAFrame) {
  QWidget window;
  window.resize(480, 300);
  auto& view = *new QPlainTextEdit(&window);
  view.setGeometry(10, 10, 449, 265);
  view.setLineWrapMode(QPlainTextEdit::NoWrap);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  LogLines log(view);
  PaintCount count;
  ASSERT_TRUE(ShowThenCount(window, *GetParam().part(view), count));

  QElapsedTimer elapsed;
  elapsed.start();
  for (int i = 1; i < kLogLineCap; ++i) {
    log.AddLogLine(QStringLiteral("12:00:00 !1234%1").arg(i, 4, 10, QLatin1Char('0')));
    QApplication::processEvents();
  }
  const qint64 frames = elapsed.elapsed() / kLogFrameMs;
  EXPECT_LE(count.paints, frames + 2);
  log.Repaint();
  QApplication::processEvents();
  EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
}

INSTANTIATE_TEST_SUITE_P(
    Parts, FillingLogTest,
    ::testing::Values(
        PartCase{"text area", [](QPlainTextEdit& v) -> QWidget* { return v.viewport(); }},
        PartCase{"vertical bar",
                 [](QPlainTextEdit& v) -> QWidget* { return v.verticalScrollBar(); }},
        PartCase{"horizontal bar",
                 [](QPlainTextEdit& v) -> QWidget* { return v.horizontalScrollBar(); }},
        PartCase{"frame", [](QPlainTextEdit& v) -> QWidget* { return &v; }}),
    [](const auto& info) {
      std::string name = info.param.what;
      name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
      return name;
    });

// The bar is painted after a change, never within it (it would lie between
// an acknowledgement and the next record), and what it holds is current.
TEST(LogPaintTest, TheProgressBarIsNeverPaintedWithinAChange) {
  QWidget window;
  window.resize(320, 60);
  auto& bar = *new QProgressBar(&window);
  bar.setGeometry(10, 10, 300, 20);
  RunProgress progress(bar);
  PaintCount count;
  ASSERT_TRUE(ShowThenCount(window, bar, count));
  int within = 0;
  for (int done = 0; done <= 300; ++done) {
    const int before = count.paints;
    progress.Show(done, 300);
    within += count.paints - before;
    EXPECT_EQ(bar.value(), done);
    QApplication::processEvents();
  }
  EXPECT_EQ(within, 0);
  // And painted after them, at the latest at the frame's end.
  EXPECT_TRUE(WaitForWindow([&] { return count.paints > 0; }));
}

// The progress bar moves with every acknowledged block; it too paints once a
// frame, while what it shows is current at once.
TEST(LogPaintTest, TheProgressBarPaintsOnceAFrame) {
  QWidget window;
  window.resize(320, 60);
  auto& bar = *new QProgressBar(&window);
  bar.setGeometry(10, 10, 300, 20);
  RunProgress progress(bar);
  PaintCount count;
  ASSERT_TRUE(ShowThenCount(window, bar, count));

  QElapsedTimer elapsed;
  elapsed.start();
  for (int done = 0; done <= 1000; ++done) {
    progress.Show(done, 1000);
    QApplication::processEvents();
  }
  const qint64 frames = elapsed.elapsed() / kLogFrameMs;
  EXPECT_EQ(bar.value(), 1000);
  EXPECT_TRUE(bar.format().startsWith(QStringLiteral("1000 / 1000 blocks")))
      << bar.format().toStdString();
  EXPECT_LE(count.paints, frames + 2);
  // The run's end is in the bar at once, whatever the frame.
  progress.Ended(RunOutcome::Complete);
  EXPECT_EQ(bar.format(), "1000 / 1000 blocks, complete");
}

}  // namespace
}  // namespace corvane::testing
