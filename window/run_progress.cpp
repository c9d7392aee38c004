// RunProgress: a programming run drawn on the window's bar, with its rate and
// time left.
#include "window/run_progress.h"

#include <QProgressBar>
#include <climits>

#include "control/progress_figures.h"

namespace corvane {

namespace {

// The bar's text changes with every block, faster than it can be read, and
// painting the bar costs more than painting a log: it is shown every fourth
// frame (about 15 times a second), with the logs.
constexpr int kBarFrames = 4;

QString Duration(std::int64_t total) {
  const std::int64_t h = total / 3600;
  const std::int64_t m = total / 60 % 60;
  const std::int64_t s = total % 60;
  const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
  if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(ss);
  return QStringLiteral("%1:%2").arg(m).arg(ss);
}

}  // namespace

RunProgress::RunProgress(QProgressBar& bar, Now now, FrameGate::Group* frames)
    : bar_(bar),
      gate_(frames != nullptr ? FrameGate(bar, *frames, kBarFrames) : FrameGate(bar)),
      now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
  Empty();
}

void RunProgress::Empty() {
  gate_.BeforeChange();
  running_ = false;
  done_ = total_ = 0;
  bar_.setRange(0, 1);
  bar_.reset();  // below the minimum: no bar and no text
  bar_.setFormat(QString());
}

// QProgressBar::setValue decides whether to repaint at once by measuring the
// bar's text with the style (shaping it), and then repaints within the call:
// both on the way from an acknowledgement to the next record. Its updates are
// held over the call, and its text is hidden from that measurement; the bar
// is painted on the event loop's next pass, or at the frame's end, as any
// other change.
void RunProgress::SetValue(std::int64_t done) {
  const bool showing = bar_.updatesEnabled();
  if (showing) bar_.setUpdatesEnabled(false);
  bar_.setTextVisible(false);
  bar_.setValue(static_cast<int>(done / scale_));
  bar_.setTextVisible(true);
  if (showing) bar_.setUpdatesEnabled(true);
}

QString RunProgress::Counts() const { return QStringLiteral("%1 / %2").arg(done_).arg(total_); }

void RunProgress::Show(std::int64_t done, std::int64_t total) {
  if (total <= 0) {
    Empty();
    return;
  }
  gate_.BeforeChange();
  const auto now = now_();
  if (done == 0 || !running_) {
    running_ = true;
    total_ = total;
    scale_ = total / INT_MAX + 1;
    started_ = now;
    bar_.setRange(0, static_cast<int>(total / scale_));
  }
  done_ = done;
  total_ = total;
  SetValue(done);
  QString text = Counts() + QStringLiteral(" blocks");
  // The same figures as corvane-flash's progress line.
  const ProgressFigures figures = RunFigures(done, total, now - started_);
  if (figures.secondsLeft) {
    // KB: 1000 bytes.
    text += QStringLiteral(", %1 KB/s, %2 left")
                .arg(figures.bytesPerSecond / 1000.0, 0, 'f', 1)
                .arg(Duration(*figures.secondsLeft));
  }
  bar_.setFormat(text);  // no '%' in it, so Qt shows it as it is
}

void RunProgress::Ended(RunOutcome outcome) {
  if (!running_) {
    // Refused before a block went out (no file, an empty one): nothing ran.
    Empty();
    return;
  }
  gate_.BeforeChange();
  running_ = false;
  if (outcome == RunOutcome::Complete) {
    bar_.setFormat(Counts() + QStringLiteral(" blocks, complete"));
  } else {
    bar_.setFormat(QStringLiteral("stopped at ") + Counts());
  }
}

}  // namespace corvane
