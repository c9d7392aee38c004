#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QObject>
#include <QString>

#include "window/frame_gate.h"

class QPlainTextEdit;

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
class LogLines {
 public:
  // Takes over the view with whatever text it holds now (its design text).
  explicit LogLines(QPlainTextEdit& view);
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

 private:
  void AtFrameEnd();
  void ShowNewest();

  QPlainTextEdit& view_;
  int count_ = 0;
  FrameGate gate_;  // over the view's text area
  int followedMaximum_ = 0;
  // Ends the scroll bars' connections with this log (last, so first to go).
  QObject connections_;
};

}  // namespace corvane
