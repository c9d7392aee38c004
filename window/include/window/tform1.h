// TForm1, the program's one window: its controls bound to the handlers, the
// file dialog, the typing pause, the port and the receive thread.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/target_control.h"
#include "host/local_clock.h"
#include "host/serial_port_link.h"
#include "serial/recv_thread.h"
#include "serial/serial_port.h"
#include "window/pause_timer.h"
#include "window/port_selector.h"
#include "window/qt_timer_device.h"
#include "window/run_progress.h"
#include "window/widget_surface.h"
#include "window/window_hand_off.h"

class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace corvane {

// How long typing in a selector may pause before the text is applied.
inline constexpr std::chrono::milliseconds kTypingPause{500};

// The program's one window: the operator's controls, the two logs, the
// supervision timer, the serial port and the receive thread. Creating it runs
// Start; closing it runs FormClose.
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
  };

  explicit TForm1(Setup setup = {});
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Closes the port, which wakes the receive thread, releases a line being
  // handed over, stops and joins the thread. Writes nothing. Runs once.
  void FormClose();

  // What the receive thread's notice that the device hung up runs, queued to
  // the window thread; public so that tests can deliver one late.
  void DeviceVanishNotice();

  // For tests and tools.
  TargetControl& Control() { return *control_; }
  WidgetSurface& Surface() { return *surface_; }
  SerialPort& Port() { return *port_; }
  QTimer& Timer1() { return *timer1_; }
  const WindowHandOff& HandOff() const { return *handOff_; }
  bool Receiving() const { return recvThread_ != nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend struct TForm1Layout;

  WidgetSurface::Widgets BuildControls();
  void BindEvents();
  void StartReception();
  // Runs one handler; whatever it throws becomes one status-log line, so no
  // exception reaches Qt's event loop or the receive thread.
  void Guarded(const std::function<void()>& handler);
  // File: OpenDialog1 run, and its answer.
  std::optional<std::string> RunOpenDialog1();
  // Applies the selectors' texts now, if the operator has typed since.
  void ApplyTypedSelectors();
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
  QTimer* timer1_ = nullptr;
  // Restarted by each keystroke in a selector; its expiry applies the text.
  std::unique_ptr<PauseTimer> typingPause_;

  DialogRunner openDialog_;
  std::unique_ptr<WidgetSurface> surface_;
  std::unique_ptr<QtTimerDevice> timerDevice_;
  LocalClock clock_;
  std::unique_ptr<SerialPort> port_;
  std::unique_ptr<SerialPortLink> link_;
  std::unique_ptr<TargetControl> control_;
  std::unique_ptr<WindowHandOff> handOff_;
  std::unique_ptr<TCRecvThread> recvThread_;
  bool typingPending_ = false;  // typed into a selector since its text was applied
  bool closed_ = false;
};

}  // namespace corvane
