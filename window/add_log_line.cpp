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
  view_.clear();
  view_.document()->setUndoRedoEnabled(false);
  count_ = 0;
  PaintLater();
}

void LogLines::AddLogLine(const QString& text) {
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
  PaintLater();
}

// Keep the newest line in view, as an operator watching a run expects.
void LogLines::ShowNewest() {
  QScrollBar* bar = view_.verticalScrollBar();
  bar->setValue(bar->maximum());
  followedMaximum_ = bar->maximum();
}

void LogLines::PaintLater() {
  if (repaint_.isActive()) return;
  if (!painted_.isValid() || painted_.elapsed() >= kLogFrameMs) {
    // Qt paints this change on its next pass over the event loop.
    painted_.start();
    return;
  }
  // Updates held back are not lost: enabling them again repaints the view.
  view_.setUpdatesEnabled(false);
  repaint_.start(static_cast<int>(kLogFrameMs - painted_.elapsed()));
}

void LogLines::Repaint() {
  repaint_.stop();
  view_.setUpdatesEnabled(true);
  // Enabling updates repaints a child widget, but not always a view that is a
  // window of its own: ask for it.
  view_.viewport()->update();
  ShowNewest();
  painted_.start();
}

}  // namespace corvane
