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
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <tuple>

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
  settleCommands_ = setup.settleCommands;

  // One notice per batch: the first call queued after the window applied
  // the last ones asks for the next application.
  face_ = std::make_unique<QueuedSurface>([this] {
    QMetaObject::invokeMethod(
        this, [this] { ApplyFace(); }, Qt::QueuedConnection);
  });
  // A click waits for its command and applies what it showed, not later
  // lines: the queue must keep them all.
  if (settleCommands_) face_->KeepEveryCall();
  if (surface_->Echoes()) {
    face_->SetPassed(Log::StatusLog,
                     [this](const std::string& line) { surface_->EchoStatus(line); });
  }
  port_ = setup.port ? std::move(setup.port) : std::make_unique<SerialPort>();
  EngineHooks hooks;
  hooks.reportFailures = true;
  hooks.beforeWait = [face = face_.get()] { face->Flush(); };
  engine_ =
      std::make_unique<Engine>(*face_, *port_, std::make_unique<DiskImageFile>(), std::move(hooks));
  engineThread_ = std::thread([this] {
    engine_->RunUntil([this] { return stopping_.load(std::memory_order_acquire); }, std::nullopt);
  });

  // Bound after the controls have their texts, so only the operator's own
  // edits and choices reopen the port.
  BindEvents();
  std::uint64_t started = engine_->Post([settings = SelectedSettings()](TargetControl& handlers) {
    handlers.SetPortSettings(settings);
    handlers.Start(nullptr);
  });
  if (setup.image) {
    started = engine_->Post(
        [image = setup.image](TargetControl& handlers) { handlers.ChooseImage(image); });
  }
  // The window shows its start-up lines from its first frame on.
  engine_->WaitUntilRan(started, std::chrono::seconds(10));
  ApplyFace();
  openDialog_ =
      setup.openDialog ? std::move(setup.openDialog) : [this] { return RunOpenDialog1(); };
}

TForm1::TForm1() : TForm1(Setup{}) {}

TForm1::~TForm1() { FormClose(); }

void TForm1::Post(Engine::Command command) {
  if (closed_) return;
  if (!settleCommands_) {
    engine_->Post(std::move(command));
    return;
  }
  // What the command itself showed, not the lines handled after it.
  auto shown = std::make_shared<std::optional<std::uint64_t>>();
  QueuedSurface* face = face_.get();
  const std::uint64_t ticket =
      engine_->Post([command = std::move(command), shown, face](TargetControl& handlers) {
        command(handlers);
        *shown = face->Queued();
      });
  // The wait's lock hands the mark over.
  if (!engine_->WaitUntilRan(ticket, std::chrono::seconds(10)) || !shown->has_value()) {
    ApplyFace();
  } else if (face_->ApplyUpTo(*surface_, **shown)) {
    QMetaObject::invokeMethod(
        this, [this] { ApplyFace(); }, Qt::QueuedConnection);
  }
}

void TForm1::PostFrom(corvane::Control control, Engine::Command command) {
  Post(FromControl(*face_, control, std::move(command)));
}

void TForm1::ApplyFace() {
  if (!closed_) face_->ApplyTo(*surface_);
}

std::shared_ptr<void> TForm1::HoldEngine(std::chrono::milliseconds limit) {
  if (closed_) return nullptr;
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    void Release() {
      {
        std::lock_guard lock(mutex);
        released = true;
      }
      changed.notify_all();
    }
  };
  auto gate = std::make_shared<Gate>();
  engine_->Post([gate](TargetControl&) {
    std::unique_lock lock(gate->mutex);
    gate->held = true;
    gate->changed.notify_all();
    gate->changed.wait(lock, [&] { return gate->released; });
  });
  bool held = false;
  {
    std::unique_lock lock(gate->mutex);
    held = gate->changed.wait_for(lock, limit, [&] { return gate->held; });
  }
  if (!held) {
    gate->Release();  // the engine passes when it gets there
    return nullptr;
  }
  ApplyFace();
  return std::shared_ptr<void>(gate.get(), [gate](void*) { gate->Release(); });
}

bool TForm1::Settle(std::chrono::milliseconds limit) {
  if (closed_) return true;
  const bool idle = engine_->WaitUntilIdle(limit);
  ApplyFace();
  return idle;
}

void TForm1::ExpireSupervision() {
  Post([](TargetControl& handlers) { handlers.SupervisionExpired(); });
}

// A vanish may come after the operator has closed or reopened the port: only
// a port whose device is still gone is closed.
void TForm1::DeviceVanishNotice() {
  SerialPort* port = port_.get();
  Post([port](TargetControl& handlers) {
    if (port->DeviceGone()) handlers.PortVanished();
  });
}

void TForm1::BindEvents() {
  const auto bind = [this](QAbstractButton* button, std::optional<corvane::Control> control,
                           void (TargetControl::*handler)()) {
    QObject::connect(button, &QAbstractButton::clicked, this, [this, control, handler] {
      const auto run = [handler](TargetControl& handlers) { (handlers.*handler)(); };
      if (control) {
        PostFrom(*control, run);
      } else {
        Post(run);
      }
    });
  };
  // Connect and Disconnect decide about the port: typed text still waiting
  // for its pause must not reopen it afterwards (Connect opens what the
  // selectors show).
  QObject::connect(connect, &QAbstractButton::clicked, this, [this] {
    typingPause_->Stop();
    typingPending_ = false;
    PostFrom(Control::Connection, [settings = SelectedSettings()](TargetControl& handlers) {
      handlers.SetPortSettings(settings);
      handlers.ToggleConnection();
    });
  });
  // The dialog runs here, in the window; the handler is told its answer.
  QObject::connect(BPicSource, &QAbstractButton::clicked, this, [this] {
    Guarded([this] {
      PostFrom(Control::ChooseFile,
               [path = openDialog_()](TargetControl& handlers) { handlers.ChooseImage(path); });
    });
  });
  bind(BPicProgram, Control::ProgramTarget, &TargetControl::StartProgramming);
  for (const auto& [button, control, kind] :
       {std::tuple{BErase, Control::EraseAll, EraseKind::All},
        std::tuple{BEraseEE, Control::EraseData, EraseKind::Data},
        std::tuple{BErasePRG, Control::EraseProgram, EraseKind::Program}}) {
    QObject::connect(button, &QAbstractButton::clicked, this,
                     [this, control = control, kind = kind] {
                       PostFrom(control, [kind](TargetControl& handlers) { handlers.Erase(kind); });
                     });
  }
  bind(Locate, Control::CaptureTarget, &TargetControl::StartCapture);
  bind(BStopCapture, Control::StopCapture, &TargetControl::StopCapture);
  bind(BResetTarget, Control::ResetTarget, &TargetControl::ResetTarget);
  bind(Button1, std::nullopt, &TargetControl::SimulateCapture);
  bind(BClearStatus, std::nullopt, &TargetControl::ClearDisplays);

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
      ChangeSettings();
    });
  }
  typingPause_->OnExpiry([this] { ApplyTypedSelectors(); });
}

void TForm1::ChangeSettings() {
  Post([settings = SelectedSettings()](TargetControl& handlers) {
    handlers.ChangePortSettings(settings);
  });
}

void TForm1::ApplyTypedSelectors() {
  // A choice from the list, or an Enter the combo box took as one, may have
  // applied the text already.
  if (!typingPending_) return;
  typingPause_->Stop();
  typingPending_ = false;
  ChangeSettings();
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
  typingPause_->Stop();
  // Nothing more is shown, and no message is written: closing during a run
  // just ends it. The engine ends after the handler it is in, if any; then
  // nothing is supervised any more.
  face_->Discard();
  stopping_.store(true, std::memory_order_release);
  engine_->Post([](TargetControl&) {});
  if (engineThread_.joinable()) engineThread_.join();
  engine_->StopTimer();
  port_->CloseSocket();
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

}  // namespace corvane
