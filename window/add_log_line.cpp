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

LogLines::LogLines(QPlainTextEdit& view)
    : view_(view), gate_(*view.viewport(), [this] { AtFrameEnd(); }) {
  // The logs are written only by the program: an undo history would grow
  // without bound.
  view_.document()->setUndoRedoEnabled(false);
  count_ = view_.document()->isEmpty() ? 0 : view_.document()->blockCount();
  // Log lines are plain text in one font; full shaping is most of the cost of
  // laying them out and buys nothing for them.
  QFont font = view_.font();
  font.setStyleStrategy(QFont::PreferNoShaping);
  view_.setFont(font);
  // A scroll bar is held back only once its range changes within a frame:
  // the signal comes before the bar asks to be repainted, and a bar that did
  // not change is not repainted at the frame's end. (Holding back the whole
  // view would repaint all its bars every frame.)
  for (QScrollBar* bar : {view_.verticalScrollBar(), view_.horizontalScrollBar()}) {
    QObject::connect(bar, &QScrollBar::rangeChanged, &connections_, [this, bar] {
      if (gate_.Pending() && bar->updatesEnabled()) bar->setUpdatesEnabled(false);
    });
  }
  // A wrapped line's height is known only once it is laid out, when it is
  // painted: a view kept on the newest line stays there as the range grows.
  QScrollBar* bar = view_.verticalScrollBar();
  followedMaximum_ = bar->maximum();
  QObject::connect(bar, &QScrollBar::rangeChanged, &connections_, [this, bar](int, int maximum) {
    if (bar->value() == followedMaximum_) bar->setValue(maximum);
    followedMaximum_ = maximum;
  });
}

void LogLines::Clear() {
  gate_.BeforeChange();
  view_.clear();
  view_.document()->setUndoRedoEnabled(false);
  count_ = 0;
}

void LogLines::AddLogLine(const QString& text) {
  gate_.BeforeChange();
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

// The view's text area is painted again by now; the scroll bars held back
// follow it.
void LogLines::AtFrameEnd() {
  for (QScrollBar* bar : {view_.verticalScrollBar(), view_.horizontalScrollBar()}) {
    if (!bar->updatesEnabled()) bar->setUpdatesEnabled(true);
  }
  ShowNewest();
}

}  // namespace corvane
