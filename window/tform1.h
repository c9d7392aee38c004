#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/target_control.h"
#include "serial/recv_thread.h"
#include "serial/serial_port.h"
#include "window/local_clock.h"
#include "window/qt_timer_device.h"
#include "window/widget_surface.h"
#include "window/window_hand_off.h"

class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace corvane {

// The program's one window: the operator's controls, the two logs, the
// supervision timer, the serial port and the receive thread. Creating it runs
// FormCreate; closing it runs FormClose.
class TForm1 final : public QWidget {
  Q_OBJECT

 public:
  struct Setup {
    // The serial port to use; a new SerialPort when empty.
    std::unique_ptr<SerialPort> port;
    // Replaces running OpenDialog1 (tests give the operator's answer here).
    WidgetSurface::OpenDialogHook openDialog;
  };

  explicit TForm1(Setup setup = {});
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Closes the port, which wakes the receive thread, releases a line being
  // handed over, stops and joins the thread. Writes nothing. Runs once.
  void FormClose();

  void SetOpenDialogHook(WidgetSurface::OpenDialogHook hook);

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
  void BuildControls();
  void BindEvents();
  void StartReception();
  // Runs one handler; whatever it throws becomes one status-log line, so no
  // exception reaches Qt's event loop or the receive thread.
  void Guarded(const std::function<void()>& handler);

  // Controls, owned by their Qt parents.
  QLabel* TCommPort = nullptr;
  QComboBox* CCommPort = nullptr;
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

  std::unique_ptr<WidgetSurface> surface_;
  std::unique_ptr<QtTimerDevice> timerDevice_;
  LocalClock clock_;
  std::unique_ptr<SerialPort> port_;
  std::unique_ptr<TargetControl> control_;
  std::unique_ptr<WindowHandOff> handOff_;
  std::unique_ptr<TCRecvThread> recvThread_;
  bool closed_ = false;
};

}  // namespace corvane
