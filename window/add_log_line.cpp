#include "window/add_log_line.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace corvane {

namespace {

// A received line may carry a lone CR or LF; shown as a symbol it stays one
// line of the log, so the cap keeps counting what the operator sees.
QString OneLine(QString text) {
  for (QChar& c : text) {
    if (c == u'\r') {
      c = QChar(0x240D);
    } else if (c == u'\n') {
      c = QChar(0x240A);
    } else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      c = u' ';
    }
  }
  return text;
}

}  // namespace

LogLines::LogLines(QPlainTextEdit& view) : view_(view) {
  // The logs are written only by the program: an undo history would grow
  // without bound.
  view_.document()->setUndoRedoEnabled(false);
  count_ = view_.document()->isEmpty() ? 0 : view_.document()->blockCount();
  // Log lines are plain text in one font; full shaping is most of the cost of
  // laying them out and buys nothing for them.
  QFont font = view_.font();
  font.setStyleStrategy(QFont::PreferNoShaping);
  view_.setFont(font);
  repaint_.setSingleShot(true);
  QObject::connect(&repaint_, &QTimer::timeout, &repaint_, [this] { Repaint(); });
  // A scroll bar is held back only once its range changes within a frame:
  // the signal comes before the bar asks to be repainted, and a bar that did
  // not change is not repainted at the frame's end. (Holding back the whole
  // view would repaint all its bars every frame.)
  for (QScrollBar* bar : {view_.verticalScrollBar(), view_.horizontalScrollBar()}) {
    QObject::connect(bar, &QScrollBar::rangeChanged, &repaint_, [this, bar] {
      if (repaint_.isActive() && bar->updatesEnabled()) bar->setUpdatesEnabled(false);
    });
  }
  // A wrapped line's height is known only once it is laid out, when it is
  // painted: a view kept on the newest line stays there as the range grows.
  QScrollBar* bar = view_.verticalScrollBar();
  followedMaximum_ = bar->maximum();
  QObject::connect(bar, &QScrollBar::rangeChanged, &repaint_, [this, bar](int, int maximum) {
    if (bar->value() == followedMaximum_) bar->setValue(maximum);
    followedMaximum_ = maximum;
  });
}

void LogLines::Clear() {
  PaintLater();
  view_.clear();
  view_.document()->setUndoRedoEnabled(false);
  count_ = 0;
}

void LogLines::AddLogLine(const QString& text) {
  PaintLater();
  QTextDocument& doc = *view_.document();
  QTextCursor cursor(&doc);
  // Positions are set inside the edit block, where the cursor does not lay
  // out (shape) the text it moves over: that is left to the next paint.
  cursor.beginEditBlock();
  if (count_ > kLogLineCap - 1) {
    cursor.setPosition(doc.firstBlock().next().position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    --count_;
  }
  cursor.setPosition(doc.characterCount() - 1);
  if (count_ > 0) cursor.insertBlock();
  cursor.insertText(OneLine(text));
  cursor.endEditBlock();
  ++count_;
  ShowNewest();
}

// Keep the newest line in view, as an operator watching a run expects.
void LogLines::ShowNewest() {
  QScrollBar* bar = view_.verticalScrollBar();
  bar->setValue(bar->maximum());
  followedMaximum_ = bar->maximum();
}

// Called before each change, so that what the change asks to repaint is
// already held back when it asks.
void LogLines::PaintLater() {
  if (repaint_.isActive()) return;
  if (!painted_.isValid() || painted_.elapsed() >= kLogFrameMs) {
    // Qt paints this change on its next pass over the event loop.
    painted_.start();
    return;
  }
  // Updates held back are not lost: enabling them again repaints.
  view_.viewport()->setUpdatesEnabled(false);
  repaint_.start(static_cast<int>(kLogFrameMs - painted_.elapsed()));
}

void LogLines::Repaint() {
  repaint_.stop();
  QWidget* viewport = view_.viewport();
  if (!viewport->updatesEnabled()) {
    viewport->setUpdatesEnabled(true);
    viewport->update();
  }
  for (QScrollBar* bar : {view_.verticalScrollBar(), view_.horizontalScrollBar()}) {
    if (!bar->updatesEnabled()) bar->setUpdatesEnabled(true);
  }
  ShowNewest();
  painted_.start();
}

}  // namespace corvane
