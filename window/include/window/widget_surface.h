// WidgetSurface: the handlers' outputs shown on the window's widgets.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QString>
#include <array>
#include <functional>
#include <string>

#include "control/operator_surface.h"
#include "window/add_log_line.h"
#include "window/run_progress.h"

class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace corvane {

inline constexpr int kControlCount = static_cast<int>(Control::kCount);

// The handlers' view of the window: every output by control name, over the
// widgets of TForm1. Window thread only.
class WidgetSurface final : public OperatorSurface {
 public:
  struct Widgets {
    QWidget* window = nullptr;
    std::array<QWidget*, kControlCount> controls{};  // indexed by Control
    QPlainTextEdit* memo1 = nullptr;
    QPlainTextEdit* dataResponse = nullptr;
    QProgressBar* progressBar1 = nullptr;
  };
  using StatusEcho = std::function<void(const std::string& line)>;

  explicit WidgetSurface(const Widgets& widgets, RunProgress::Now progressClock = {});

  void SetEnabled(Control control, bool enabled) override;
  void SetText(Control control, const std::string& text) override;
  void SetTitle(const std::string& title) override;
  void ClearLog(Log log) override;
  void AddLogLine(Log log, const std::string& text) override;
  void ShowProgress(std::int64_t done, std::int64_t total) override;
  void RunEnded(RunOutcome outcome) override;

  using RunEndedHook = std::function<void(RunOutcome)>;
  // Told how each run ended, after the window has shown it (for tools that
  // drive the window, such as the benchmarks).
  void SetRunEndedHook(RunEndedHook hook) { runEndedHook_ = std::move(hook); }

  // Also hands every status-log line to echo (for the tests' driver of the window).
  void SetStatusEcho(StatusEcho echo) { statusEcho_ = std::move(echo); }
  // A status line that was never shown (later lines pushed it out before it
  // could be), echoed all the same.
  void EchoStatus(const std::string& line) {
    if (statusEcho_) statusEcho_(line);
  }
  bool Echoes() const { return static_cast<bool>(statusEcho_); }
  const LogLines& Lines(Log log) const { return log == Log::StatusLog ? memo1_ : dataResponse_; }
  // Both logs' frame ends, now (for tests).
  void RepaintLogs() {
    memo1_.Repaint();
    dataResponse_.Repaint();
  }

 private:
  QWidget* Widget(Control control) const { return widgets_.controls[static_cast<int>(control)]; }
  LogLines& Writable(Log log) { return log == Log::StatusLog ? memo1_ : dataResponse_; }

  Widgets widgets_;
  // The logs and the bar go out to be painted together, once a frame.
  FrameGate::Group frames_;
  LogLines memo1_;
  LogLines dataResponse_;
  StatusEcho statusEcho_;
  RunProgress progress_;
  RunEndedHook runEndedHook_;
};

}  // namespace corvane
