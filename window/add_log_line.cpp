// LogLines: the window's two logs, whole lines and capped, painted and told to
// screen readers at most once a frame.
#include "window/add_log_line.h"

#include <QAccessible>
#include <QFont>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "protocol/shown_line.h"

namespace corvane {

namespace {

// A received line may carry a lone CR or LF; shown as a symbol it stays one
// line of the log, so the cap keeps counting what the operator sees.
QString OneLine(const QString& text) {
  return QString::fromStdString(ShownLine(text.toStdString(), ShownOn::LogView));
}

}  // namespace

LogLines::LogLines(QPlainTextEdit& view, FrameGate::Group* frames)
    : view_(view),
      gate_(frames != nullptr ? FrameGate(*view.viewport(), *frames, 1, [this] { AtFrameEnd(); })
                              : FrameGate(*view.viewport(), [this] { AtFrameEnd(); })),
      announcer_([this] { TellScreenReaders(); }) {
  // The logs are written only by the program: an undo history would grow
  // without bound.
  view_.document()->setUndoRedoEnabled(false);
  count_ = view_.document()->isEmpty() ? 0 : view_.document()->blockCount();
  announced_ = Length();
  DropEditNotices();
  // Log lines are plain text in one font; full shaping is most of the cost of
  // laying them out and buys nothing for them.
  QFont font = view_.font();
  font.setStyleStrategy(QFont::PreferNoShaping);
  view_.setFont(font);
  // A scroll bar is held back only when it changes within a frame, so that a
  // bar that did not change is not repainted at the frame's end. (Holding
  // back the whole view would repaint all its bars every frame.) A bar asks
  // to be repainted before it tells of its new range: where a change of the
  // range can be foreseen it is held back before it (AddLogLine, Clear);
  // from its signal on otherwise.
  for (QScrollBar* bar : {view_.verticalScrollBar(), view_.horizontalScrollBar()}) {
    QObject::connect(bar, &QScrollBar::rangeChanged, &connections_, [this, bar] {
      if (gate_.Pending()) HoldBack(*bar);
    });
  }
  // After each change of a bar's range the scroll area lays its bars out
  // again (queued), and raising them there repaints both bars, the log's
  // frame and the window beneath them: once per line while a log fills, past
  // the frame. Under a fixed policy the layout does not follow the range, so
  // that relayout goes (resizes still lay the bars out).
  for (QScrollBar* bar : {view_.verticalScrollBar(), view_.horizontalScrollBar()}) {
    const Qt::ScrollBarPolicy policy = bar == view_.verticalScrollBar()
                                           ? view_.verticalScrollBarPolicy()
                                           : view_.horizontalScrollBarPolicy();
    if (policy != Qt::ScrollBarAsNeeded &&
        !bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar)) {
      QObject::disconnect(bar, SIGNAL(rangeChanged(int, int)), &view_,
                          SLOT(_q_showOrHideScrollBars()));
    }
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
  if (gate_.Pending()) {
    for (QScrollBar* bar : {view_.verticalScrollBar(), view_.horizontalScrollBar()}) HoldBack(*bar);
  }
  if (QAccessible::isActive()) NoteRemoval(view_.toPlainText());
  view_.clear();
  view_.document()->setUndoRedoEnabled(false);
  // Clearing sets the view up anew, its notices included.
  DropEditNotices();
  count_ = 0;
  AfterChange();
}

void LogLines::AddLogLine(const QString& text) {
  gate_.BeforeChange();
  // While the log fills, each line lengthens it and so changes its vertical
  // bar, which asks to be repainted before it tells of its new range: within
  // a frame it is held back before the change.
  if (gate_.Pending() && count_ < kLogLineCap) HoldBack(*view_.verticalScrollBar());
  QTextDocument& doc = *view_.document();
  QTextCursor cursor(&doc);
  // Positions are set inside the edit block, where the cursor does not lay
  // out (shape) the text it moves over: that is left to the next paint.
  cursor.beginEditBlock();
  if (count_ > kLogLineCap - 1) {
    const QTextBlock first = doc.firstBlock();
    if (QAccessible::isActive()) NoteRemoval(first.text() + u'\n');
    cursor.setPosition(first.next().position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    --count_;
  }
  cursor.setPosition(doc.characterCount() - 1);
  if (count_ > 0) cursor.insertBlock();
  cursor.insertText(OneLine(text));
  cursor.endEditBlock();
  ++count_;
  ShowNewest();
  AfterChange();
}

// Until the frame's end, which repaints it.
void LogLines::HoldBack(QScrollBar& bar) {
  if (bar.updatesEnabled()) bar.setUpdatesEnabled(false);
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

// The view's text control tells screen readers of every edit of the
// document, quoting the text from the edit's first position to its last.
// These logs tell them once a frame instead (TellScreenReaders).
void LogLines::DropEditNotices() {
  for (QObject* child : view_.children()) {
    if (child->inherits("QWidgetTextControl")) {
      QObject::disconnect(view_.document(), &QTextDocument::contentsChange, child, nullptr);
    }
  }
}

// The text's length as screen readers count it: blocks joined by one
// separator each.
int LogLines::Length() const { return view_.document()->characterCount() - 1; }

void LogLines::NoteRemoval(const QString& text) {
  const int known = announced_ - static_cast<int>(removed_.size());
  if (known > 0) removed_ += text.left(known);
}

void LogLines::AfterChange() {
  if (QAccessible::isActive()) {
    announcer_.Changed();
  } else {
    // Nobody listens: nothing to tell later either.
    announced_ = Length();
    removed_.clear();
  }
}

void LogLines::TellScreenReaders() {
  if (QAccessible::isActive()) {
    if (!removed_.isEmpty()) {
      QAccessibleTextRemoveEvent removal(&view_, 0, removed_);
      QAccessible::updateAccessibility(&removal);
    }
    // What follows the text they knew and kept is new to them.
    const int kept = announced_ - static_cast<int>(removed_.size());
    const QTextDocument& doc = *view_.document();
    QString added;
    for (QTextBlock block = doc.findBlock(kept); block.isValid(); block = block.next()) {
      if (block.position() > kept) added += u'\n';
      added += block.text().mid(std::max(0, kept - block.position()));
    }
    if (!added.isEmpty()) {
      QAccessibleTextInsertEvent insertion(&view_, kept, added);
      QAccessible::updateAccessibility(&insertion);
    }
  }
  announced_ = Length();
  removed_.clear();
}

}  // namespace corvane
