#include "window/tform1.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <exception>

namespace corvane {

TForm1::TForm1(Setup setup) {
  BuildControls();

  WidgetSurface::Widgets widgets;
  widgets.window = this;
  const auto put = [&widgets](corvane::Control control, QWidget* widget) {
    widgets.controls[static_cast<int>(control)] = widget;
  };
  put(Control::Locate, Locate);
  put(Control::BStopCapture, BStopCapture);
  put(Control::BErase, BErase);
  put(Control::BEraseEE, BEraseEE);
  put(Control::BErasePRG, BErasePRG);
  put(Control::BResetTarget, BResetTarget);
  put(Control::BPicProgram, BPicProgram);
  put(Control::BPicSource, BPicSource);
  put(Control::connect, connect);
  put(Control::EPicSource, EPicSource);
  put(Control::CCommPort, CCommPort);
  put(Control::CBaudRate, CBaudRate);
  widgets.memo1 = Memo1;
  widgets.dataResponse = DataResponse;
  widgets.openDialog1 = OpenDialog1;
  surface_ = std::make_unique<WidgetSurface>(widgets);
  surface_->SetOpenDialogHook(std::move(setup.openDialog));

  timerDevice_ = std::make_unique<QtTimerDevice>(*timer1_);
  port_ = setup.port ? std::move(setup.port) : std::make_unique<SerialPort>();
  control_ = std::make_unique<TargetControl>(*surface_, *timerDevice_, clock_, *port_);
  handOff_ = std::make_unique<WindowHandOff>(*this, [this](const std::string& line) {
    Guarded([this, &line] { control_->ProcessReceivedLine(line); });
  });

  // Bound after the controls have their texts, so only the operator's own
  // edits and choices reopen the port.
  BindEvents();
  Guarded([this] { control_->FormCreate([this] { StartReception(); }); });
}

TForm1::~TForm1() { FormClose(); }

void TForm1::StartReception() {
  WindowHandOff* handOff = handOff_.get();
  // A vanish is queued behind the lines already handed over. By the time it
  // is handled the operator may have closed or reopened the port: only a port
  // whose device is still gone is closed.
  const auto vanished = [this] {
    if (!closed_ && port_->DeviceGone()) Guarded([this] { control_->PortVanished(); });
  };
  recvThread_ = std::make_unique<TCRecvThread>(
      *port_, [handOff](const std::string& line) { handOff->Deliver(line); },
      [handOff] { handOff->Cancel(); },
      [this, vanished] { QMetaObject::invokeMethod(this, vanished, Qt::QueuedConnection); });
}

void TForm1::BindEvents() {
  const auto bind = [this](QAbstractButton* button, void (TargetControl::*handler)()) {
    QObject::connect(button, &QAbstractButton::clicked, this, [this, handler] {
      Guarded([this, handler] { (control_.get()->*handler)(); });
    });
  };
  bind(connect, &TargetControl::connectClick);
  bind(BPicSource, &TargetControl::BPicSourceClick);
  bind(BPicProgram, &TargetControl::BPicProgramClick);
  bind(BErase, &TargetControl::BEraseClick);
  bind(BEraseEE, &TargetControl::BEraseEEClick);
  bind(BErasePRG, &TargetControl::BErasePRGClick);
  bind(Locate, &TargetControl::LocateClick);
  bind(BStopCapture, &TargetControl::BStopCaptureClick);
  bind(BResetTarget, &TargetControl::BResetTargetClick);
  bind(Button1, &TargetControl::Button1Click);
  bind(BClearStatus, &TargetControl::BClearStatusClick);

  // The selectors' change: every keystroke in the edit field and every choice
  // from the list, but not a text the program sets itself.
  for (QComboBox* selector : {CCommPort, CBaudRate}) {
    const auto changed = [this] { Guarded([this] { control_->ChangeCommsParameters(); }); };
    QObject::connect(selector->lineEdit(), &QLineEdit::textEdited, this, changed);
    QObject::connect(selector, &QComboBox::activated, this, changed);
  }

  QObject::connect(timer1_, &QTimer::timeout, this,
                   [this] { Guarded([this] { control_->Timer1Expired(); }); });
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    surface_->AddLogLine(Log::Memo1, std::string("ERROR - ") + error.what());
  } catch (...) {
    surface_->AddLogLine(Log::Memo1, "ERROR - unexpected failure");
  }
}

void TForm1::SetOpenDialogHook(WidgetSurface::OpenDialogHook hook) {
  surface_->SetOpenDialogHook(std::move(hook));
}

void TForm1::FormClose() {
  if (closed_) return;
  closed_ = true;
  // Nothing is supervised any more, and no message is written: closing
  // during a run just ends it.
  timer1_->stop();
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
