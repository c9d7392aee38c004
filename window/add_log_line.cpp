#include "window/add_log_line.h"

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
}

void LogLines::Clear() {
  view_.clear();
  view_.document()->setUndoRedoEnabled(false);
  count_ = 0;
}

void LogLines::AddLogLine(const QString& text) {
  QTextDocument& doc = *view_.document();
  QTextCursor cursor(&doc);
  cursor.beginEditBlock();
  if (count_ > kLogLineCap - 1) {
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    --count_;
  }
  cursor.movePosition(QTextCursor::End);
  if (count_ > 0) cursor.insertBlock();
  cursor.insertText(OneLine(text));
  cursor.endEditBlock();
  ++count_;
  // Keep the newest line in view, as an operator watching a run expects.
  view_.verticalScrollBar()->setValue(view_.verticalScrollBar()->maximum());
}

}  // namespace corvane
