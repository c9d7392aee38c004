#pragma once

#include <QString>

class QPlainTextEdit;

namespace corvane {

// The most lines a log keeps: a line beyond them drops the oldest one.
inline constexpr int kLogLineCap = 101;

// One of the two on-screen logs, as whole lines. The line count is kept here
// because an empty document and a document holding one empty line look the
// same to Qt (both have one empty block).
class LogLines {
 public:
  // Takes over the view with whatever text it holds now (its design text).
  explicit LogLines(QPlainTextEdit& view);

  void Clear();
  // If the log holds more than 100 lines, deletes its first line; then
  // appends text as a new line.
  void AddLogLine(const QString& text);
  int Count() const { return count_; }
  QPlainTextEdit& View() { return view_; }

 private:
  QPlainTextEdit& view_;
  int count_ = 0;
};

}  // namespace corvane
