// WidgetSurface: the handlers' outputs shown on the window's widgets.
#include "window/widget_surface.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace corvane {

WidgetSurface::WidgetSurface(const Widgets& widgets, RunProgress::Now progressClock)
    : widgets_(widgets),
      memo1_(*widgets.memo1, &frames_),
      dataResponse_(*widgets.dataResponse, &frames_),
      progress_(*widgets.progressBar1, std::move(progressClock), &frames_) {}

void WidgetSurface::SetEnabled(Control control, bool enabled) {
  Widget(control)->setEnabled(enabled);
}

// Texts set here never count as the operator's edits: the selectors' change
// handler is bound to edits and choices only.
void WidgetSurface::SetText(Control control, const std::string& text) {
  const QString value = QString::fromStdString(text);
  QWidget* widget = Widget(control);
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(value);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    combo->setEditText(value);
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(value);
  }
}

void WidgetSurface::SetTitle(const std::string& title) {
  widgets_.window->setWindowTitle(QString::fromStdString(title));
}

void WidgetSurface::ClearLog(Log log) { Writable(log).Clear(); }

void WidgetSurface::AddLogLine(Log log, const std::string& text) {
  Writable(log).AddLogLine(QString::fromStdString(text));
  if (log == Log::StatusLog && statusEcho_) statusEcho_(text);
}

void WidgetSurface::ShowProgress(std::int64_t done, std::int64_t total) {
  progress_.Show(done, total);
}

void WidgetSurface::RunEnded(RunOutcome outcome) {
  progress_.Ended(outcome);
  if (runEndedHook_) runEndedHook_(outcome);
}

}  // namespace corvane
