// TForm1, the program's one window: its controls bound to the engine's
// commands, the file dialog, the typing pause, and the face that shows what
// the engine's handlers say.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/target_control.h"
#include "host/engine.h"
#include "host/queued_surface.h"
#include "serial/serial_port.h"
#include "window/pause_timer.h"
#include "window/port_selector.h"
#include "window/run_progress.h"
#include "window/widget_surface.h"

class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace corvane {

// How long typing in a selector may pause before the text is applied.
inline constexpr std::chrono::milliseconds kTypingPause{500};

// The program's one window, a face of the engine: the operator's controls and
// the two logs. The engine (the port, the handlers, the supervision timer, the
// image) runs on a thread of its own; each control posts its command to it,
// and what the handlers show comes back through a queue that the window
// applies on its own thread. Nothing the window does delays the engine, and
// the engine never waits for the window. Creating it runs Start; closing it
// runs FormClose.
class TForm1 final : public QWidget {
  Q_OBJECT

 public:
  // The operator's answer to the file dialog: the chosen path, or nothing.
  using DialogRunner = std::function<std::optional<std::string>()>;

  struct Setup {
    // The serial port to use; a new SerialPort when empty.
    std::unique_ptr<SerialPort> port;
    // Runs instead of OpenDialog1 when File is pressed (tests answer the
    // dialog here); OpenDialog1 when empty.
    DialogRunner openDialog;
    // Replaces "COM 1" as the port opened at start-up.
    std::optional<std::string> portName;
    // Replaces "115200" in Baud Rate.
    std::optional<std::string> baudRate;
    // Chosen as the image at start-up, handed in as File hands in its dialog's answer.
    std::optional<std::string> image;
    // The ports listed after the COM entries; ListSerialPorts when empty.
    PortSelector::Source listPorts;
    // Also given every status-log line, from the first on.
    WidgetSurface::StatusEcho statusEcho;
    // When each acknowledgement arrived, for the bar's rate and time left of
    // the run so far; the steady clock when empty.
    RunProgress::Now progressClock;
    // The pause after typing in a selector (tests drive one on their own
    // clock); a QtPauseTimer when empty.
    std::unique_ptr<PauseTimer> typingPause;
    // Each command waits until the engine has run it, and what it showed is
    // applied before the control's event returns (tests check the window
    // right after a click). The program posts and goes on.
    bool settleCommands = false;
  };

  TForm1();
  explicit TForm1(Setup setup);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Stops and joins the engine's thread, then closes the port; what the
  // engine had queued for the face is dropped. Writes nothing. Runs once.
  void FormClose();

  // A notice that the port's device hung up, handled by the engine after
  // whatever was posted before it; public so that tests can deliver one late.
  void DeviceVanishNotice();

  // For tests and tools. The engine's state is the engine thread's: read it
  // only while the engine is settled.
  TargetControl& Control() { return engine_->Control(); }
  Engine& Core() { return *engine_; }
  WidgetSurface& Surface() { return *surface_; }
  SerialPort& Port() { return *port_; }
  const DeadlineTimer& SupervisionTimer() const { return engine_->Timer(); }
  // The supervision timer's expiry, driven directly, as a deadline passing.
  void ExpireSupervision();
  // The engine's thread runs.
  bool Receiving() const { return engineThread_.joinable(); }
  // Stops the engine between two of its steps (at most limit later) and
  // applies what it queued for the face, so that the window and the
  // engine's state agree while the hold is kept; the engine goes on when it
  // goes. Null when the engine did not stop in time, or the window is closed.
  std::shared_ptr<void> HoldEngine(std::chrono::milliseconds limit = std::chrono::seconds(2));
  // Waits (at most limit) until the engine has nothing left to do, then
  // applies what it queued for the face; false when it was still busy.
  bool Settle(std::chrono::milliseconds limit = std::chrono::seconds(2));
  // What the engine has queued for the face, applied now.
  void ApplyFace();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend struct TForm1Layout;

  WidgetSurface::Widgets BuildControls();
  void BindEvents();
  // Hands a command to the engine (and, with settleCommands, waits for it).
  void Post(Engine::Command command);
  // The command of a control the handlers enable and disable: the engine
  // runs it only if the control is still enabled when it arrives.
  void PostFrom(corvane::Control control, Engine::Command command);
  // Runs a part of a command that belongs to the window (File's dialog);
  // whatever it throws becomes one status-log line, so no exception reaches
  // Qt's event loop.
  void Guarded(const std::function<void()>& handler);
  // File: OpenDialog1 run, and its answer.
  std::optional<std::string> RunOpenDialog1();
  // Applies the selectors' texts now, if the operator has typed since.
  void ApplyTypedSelectors();
  // The selectors' texts to the handlers, as new settings.
  void ChangeSettings();
  // What Comms Port and Baud Rate show: the operator's choice.
  PortSettings SelectedSettings() const;

  // Controls, owned by their Qt parents.
  QLabel* TCommPort = nullptr;
  PortSelector* CCommPort = nullptr;
  QLabel* TBaudRate = nullptr;
  QComboBox* CBaudRate = nullptr;
  QPushButton* connect = nullptr;
  QPushButton* Button1 = nullptr;
  QFrame* Panel2 = nullptr;
  QFrame* Panel3 = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* BPicSource = nullptr;
  QLineEdit* EPicSource = nullptr;
  QPushButton* BErase = nullptr;
  QPushButton* BEraseEE = nullptr;
  QPushButton* BErasePRG = nullptr;
  QPushButton* BPicProgram = nullptr;
  QLabel* Label2 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPlainTextEdit* DataResponse = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* Label9 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Locate = nullptr;
  QPushButton* BResetTarget = nullptr;
  QPushButton* BStopCapture = nullptr;
  QPushButton* BClearStatus = nullptr;
  QFileDialog* OpenDialog1 = nullptr;
  // Restarted by each keystroke in a selector; its expiry applies the text.
  std::unique_ptr<PauseTimer> typingPause_;

  DialogRunner openDialog_;
  std::unique_ptr<WidgetSurface> surface_;
  // The engine's surface: filled on the engine's thread, applied on this one.
  std::unique_ptr<QueuedSurface> face_;
  std::unique_ptr<SerialPort> port_;
  std::unique_ptr<Engine> engine_;
  std::atomic<bool> stopping_{false};
  std::thread engineThread_;
  bool settleCommands_ = false;
  bool typingPending_ = false;  // typed into a selector since its text was applied
  bool closed_ = false;
};

}  // namespace corvane
