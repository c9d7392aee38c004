// LogLines: the window's two logs, whole lines and capped, painted and told to
// screen readers at most once a frame.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QObject>
#include <QString>

#include "window/frame_gate.h"
#include "window/frame_pacer.h"

class QPlainTextEdit;
class QScrollBar;

namespace corvane {

// The most lines a log keeps: a line beyond them drops the oldest one.
inline constexpr int kLogLineCap = 101;

// One of the two on-screen logs, as whole lines. The line count is kept here
// because an empty document and a document holding one empty line look the
// same to Qt (both have one empty block).
//
// The view's document always holds the log's current text, but the view is
// painted at most once a frame: laying out and painting both logs costs far
// more than handling a line, and a target streaming lines would otherwise
// hold the window to the pace of its painting. The first change after a quiet
// frame paints at once; later ones in the same frame hold the updates of the
// view's text area (and of a scroll bar that changes) back until the frame is
// over, then paint together.
//
// Screen readers are told of the changes once a frame too, after the change
// (never between an answer and the next record): the text removed from the
// front and the text added at the end since they were last told, which is
// exactly what turns the text they were told of into the current one. Qt's
// own notice for each edit of the document goes: it quoted the whole text of
// the log for every line once the cap removed lines (one edit from the first
// line to the last), and a screen reader would have been told each line
// changed the whole log.
class LogLines {
 public:
  // Takes over the view with whatever text it holds now (its design text).
  // frames: the frames it shares with the window's other widgets; its own
  // when null.
  explicit LogLines(QPlainTextEdit& view, FrameGate::Group* frames = nullptr);
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  void Clear();
  // If the log holds more than 100 lines, deletes its first line; then
  // appends text as a new line.
  void AddLogLine(const QString& text);
  int Count() const { return count_; }
  QPlainTextEdit& View() { return view_; }

  // A repaint is held back until the frame's end.
  bool RepaintPending() const { return gate_.Pending(); }
  // The frame's end: shows the changes held back (the timer's expiry, also
  // called directly by tests).
  void Repaint() { gate_.Flush(); }
  // Screen readers have changes still to be told of.
  bool AnnouncementPending() const { return announcer_.Pending(); }
  // Tells them now (the announcer's expiry, also called directly by tests).
  void Announce() { announcer_.Flush(); }

 private:
  void AtFrameEnd();
  void HoldBack(QScrollBar& bar);
  void ShowNewest();
  void DropEditNotices();
  int Length() const;
  // Before text leaves the front of the log: what of it screen readers knew.
  void NoteRemoval(const QString& text);
  void AfterChange();
  void TellScreenReaders();

  QPlainTextEdit& view_;
  int count_ = 0;
  FrameGate gate_;  // over the view's text area
  int followedMaximum_ = 0;
  // The length of the text screen readers were last told of, and what of
  // that text has left the front of the log since.
  int announced_ = 0;
  QString removed_;
  FramePacer announcer_;
  // Ends the scroll bars' connections with this log (last, so first to go).
  QObject connections_;
};

}  // namespace corvane
