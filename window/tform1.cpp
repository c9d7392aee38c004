// The window's making, bindings, start-up and close; the layout is in
// tform1_layout.cpp.
#include "window/tform1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <exception>

#include "host/disk_image_file.h"
#include "serial/port_list.h"
#include "window/selector_speed.h"

namespace corvane {

TForm1::TForm1(Setup setup) {
  const WidgetSurface::Widgets widgets = BuildControls();
  surface_ = std::make_unique<WidgetSurface>(widgets, std::move(setup.progressClock));
  surface_->SetStatusEcho(std::move(setup.statusEcho));
  if (!setup.listPorts) setup.listPorts = [] { return ListSerialPorts(); };
  CCommPort->SetSource(std::move(setup.listPorts));
  if (setup.portName) CCommPort->setEditText(QString::fromStdString(*setup.portName));
  if (setup.baudRate) CBaudRate->setEditText(QString::fromStdString(*setup.baudRate));
  typingPause_ =
      setup.typingPause ? std::move(setup.typingPause) : std::make_unique<QtPauseTimer>();

  timerDevice_ = std::make_unique<QtTimerDevice>(*timer1_);
  port_ = setup.port ? std::move(setup.port) : std::make_unique<SerialPort>();
  link_ = std::make_unique<SerialPortLink>(*port_);
  control_ = std::make_unique<TargetControl>(*surface_, *timerDevice_, clock_, *link_,
                                             std::make_unique<DiskImageFile>());
  handOff_ = std::make_unique<WindowHandOff>(
      *this,
      [this](const std::string& line) {
        Guarded([this, &line] { control_->ProcessReceivedLine(line); });
      },
      [this] { return port_->IsOpen(); });

  // Bound after the controls have their texts, so only the operator's own
  // edits and choices reopen the port.
  BindEvents();
  control_->SetPortSettings(SelectedSettings());
  Guarded([this] { control_->Start([this] { StartReception(); }); });
  if (setup.image) Guarded([this, &setup] { control_->ChooseImage(setup.image); });
  openDialog_ =
      setup.openDialog ? std::move(setup.openDialog) : [this] { return RunOpenDialog1(); };
}

TForm1::~TForm1() { FormClose(); }

void TForm1::StartReception() {
  WindowHandOff* handOff = handOff_.get();
  recvThread_ = std::make_unique<TCRecvThread>(
      *port_, TCRecvThread::HandOffLines([handOff](const std::vector<std::string>& lines) {
        handOff->Deliver(lines);
      }),
      [handOff] { handOff->Cancel(); },
      [this] {
        QMetaObject::invokeMethod(
            this, [this] { DeviceVanishNotice(); }, Qt::QueuedConnection);
      });
}

// A vanish is queued behind the lines already handed over. By the time it is
// handled the operator may have closed or reopened the port: only a port
// whose device is still gone is closed.
void TForm1::DeviceVanishNotice() {
  if (!closed_ && port_->DeviceGone()) Guarded([this] { control_->PortVanished(); });
}

void TForm1::BindEvents() {
  const auto bind = [this](QAbstractButton* button, void (TargetControl::*handler)()) {
    QObject::connect(button, &QAbstractButton::clicked, this, [this, handler] {
      Guarded([this, handler] { (control_.get()->*handler)(); });
    });
  };
  // Connect and Disconnect decide about the port: typed text still waiting
  // for its pause must not reopen it afterwards (Connect opens what the
  // selectors show).
  QObject::connect(connect, &QAbstractButton::clicked, this, [this] {
    typingPause_->Stop();
    typingPending_ = false;
    Guarded([this] {
      control_->SetPortSettings(SelectedSettings());
      control_->ToggleConnection();
    });
  });
  // The dialog runs here, in the window; the handler is told its answer.
  QObject::connect(BPicSource, &QAbstractButton::clicked, this,
                   [this] { Guarded([this] { control_->ChooseImage(openDialog_()); }); });
  bind(BPicProgram, &TargetControl::StartProgramming);
  for (const auto& [button, kind] :
       {std::pair{BErase, EraseKind::All}, std::pair{BEraseEE, EraseKind::Data},
        std::pair{BErasePRG, EraseKind::Program}}) {
    QObject::connect(button, &QAbstractButton::clicked, this,
                     [this, kind = kind] { Guarded([this, kind] { control_->Erase(kind); }); });
  }
  bind(Locate, &TargetControl::StartCapture);
  bind(BStopCapture, &TargetControl::StopCapture);
  bind(BResetTarget, &TargetControl::ResetTarget);
  bind(Button1, &TargetControl::SimulateCapture);
  bind(BClearStatus, &TargetControl::ClearDisplays);

  // The selectors' change. A choice from the list applies at once; typed
  // text when the operator presses Enter or pauses, so that typing
  // "/dev/ttyUSB10" never opens "/dev/ttyUSB1" on the way (opening raises
  // DTR and RTS, which resets many boards). Texts the program sets itself
  // are neither.
  for (QComboBox* selector : {static_cast<QComboBox*>(CCommPort), CBaudRate}) {
    QObject::connect(selector->lineEdit(), &QLineEdit::textEdited, this, [this] {
      typingPending_ = true;
      // From the last keystroke: a burst of typing is one edit.
      typingPause_->Start(kTypingPause);
    });
    QObject::connect(selector->lineEdit(), &QLineEdit::returnPressed, this,
                     [this] { ApplyTypedSelectors(); });
    QObject::connect(selector, &QComboBox::activated, this, [this] {
      typingPause_->Stop();
      typingPending_ = false;
      Guarded([this] { control_->ChangePortSettings(SelectedSettings()); });
    });
  }
  typingPause_->OnExpiry([this] { ApplyTypedSelectors(); });

  QObject::connect(timer1_, &QTimer::timeout, this,
                   [this] { Guarded([this] { control_->SupervisionExpired(); }); });
}

void TForm1::ApplyTypedSelectors() {
  // A choice from the list, or an Enter the combo box took as one, may have
  // applied the text already.
  if (!typingPending_) return;
  typingPause_->Stop();
  typingPending_ = false;
  Guarded([this] { control_->ChangePortSettings(SelectedSettings()); });
}

PortSettings TForm1::SelectedSettings() const {
  return {CCommPort->currentText().toStdString(),
          SelectorSpeed(CBaudRate->currentText().toStdString())};
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    surface_->AddLogLine(Log::StatusLog, std::string("ERROR - ") + error.what());
  } catch (...) {
    surface_->AddLogLine(Log::StatusLog, "ERROR - unexpected failure");
  }
}

std::optional<std::string> TForm1::RunOpenDialog1() {
  const int result = OpenDialog1->exec();
  // Return typed while the file name's completion list is up accepts the
  // dialog but can leave that list open as a popup, which would swallow the
  // operator's next click on the window (Program PIC, typically).
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.front().toStdString();
}

void TForm1::FormClose() {
  if (closed_) return;
  closed_ = true;
  // Nothing is supervised any more, and no message is written: closing
  // during a run just ends it.
  timer1_->stop();
  typingPause_->Stop();
  // Terminate() also cancels the hand-off: a line being handed over is
  // released without being handled, so the join below cannot wait for an
  // event loop that is no longer running.
  if (recvThread_) recvThread_->Terminate();
  handOff_->Cancel();
  port_->CloseSocket();
  if (recvThread_) {
    recvThread_->Join();
    recvThread_.reset();
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

}  // namespace corvane
