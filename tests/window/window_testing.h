// What the window tests share: a window on a folder of their own, the
// driven typing pause, waits with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "protocol/outgoing_records.h"
#include "protocol/response_records.h"
#include "tests/serial/pty_pair.h"
#include "tests/support/control_inspector.h"
#include "window/tform1.h"

namespace corvane::testing {

// Ends the process with a message if a step hangs (a deadlock would otherwise
// block the test until ctest's timeout, without saying where).
class Watchdog {
 public:
  Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(20))
      : thread_([this, what = std::move(what), limit] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "hung: %s\n", what.c_str());
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// The window of the test in progress (FormInFolder's), whose engine a wait
// lets settle before it looks.
inline TForm1*& WindowUnderTest() {
  static TForm1* form = nullptr;
  return form;
}

// The condition, looked at with the engine of the window under test held
// between two of its steps and its face applied: the window and the
// engine's state agree.
template <typename Condition>
bool HeldLook(Condition& condition) {
  TForm1* form = WindowUnderTest();
  const std::shared_ptr<void> held =
      form != nullptr ? form->HoldEngine(std::chrono::milliseconds(200)) : nullptr;
  return condition();
}

// Runs the event loop until the condition holds; false after the deadline.
// Tests the condition after every pass over the pending events, so a stream
// of events (a programming run) cannot carry the wait far past it.
template <typename Condition>
bool WaitForWindow(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!HeldLook(condition)) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (HeldLook(condition)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A port as a listing gives it, by its name alone.
inline SerialPortInfo ListedPort(const std::string& name, std::optional<int> com = std::nullopt) {
  SerialPortInfo port;
  port.name = name;
  port.device = name;
  port.com = com;
  return port;
}

// The pause after typing on a clock of the test's own: it expires only when
// the test moves the clock to its end.
class DrivenPause final : public PauseTimer {
 public:
  void Start(std::chrono::milliseconds interval) override {
    end_ = now_ + interval;
    active_ = true;
  }
  void Stop() override { active_ = false; }
  bool IsActive() const override { return active_; }

  // Moves the clock on; the pause expires if its end comes.
  void Advance(std::chrono::milliseconds by) {
    now_ += by;
    if (active_ && now_ >= end_) {
      active_ = false;
      Expire();
    }
  }
  // Moves the clock to the pause's end, if it is running.
  void RunOut() {
    if (active_) Advance(end_ - now_);
  }
  std::chrono::milliseconds Left() const {
    return active_ ? end_ - now_ : std::chrono::milliseconds(0);
  }

 private:
  std::chrono::milliseconds now_{0};
  std::chrono::milliseconds end_{0};
  bool active_ = false;
};

// A window whose "COM n" names map into a folder of the test, so no test ever
// opens one of the machine's own serial ports: "COM 1" is missing there
// unless the test links it to a pseudo-terminal.
struct FormInFolder {
  // adjust: changes to the window's setup, before the window is made;
  // sysFolder: a /sys of the test's own, where the port judges names.
  explicit FormInFolder(const std::string& com1Target = {},
                        const std::function<void(TForm1::Setup&)>& adjust = {},
                        const std::string& sysFolder = "/sys") {
    if (!com1Target.empty()) std::filesystem::create_symlink(com1Target, devices.Path() / "ttyS0");
    TForm1::Setup setup;
    // The machine's own ports stay out of the list unless a test lists some.
    setup.listPorts = [] { return std::vector<SerialPortInfo>(); };
    // File's dialog answers what the test says (adjust may clear this, for OpenDialog1 itself).
    setup.openDialog = [this] { return dialogAnswer(); };
    setup.typingPause = std::make_unique<DrivenPause>();
    // A test looks at the window right after a click.
    setup.settleCommands = true;
    if (adjust) adjust(setup);
    pause = dynamic_cast<DrivenPause*>(setup.typingPause.get());
    setup.port = std::make_unique<SerialPort>(devices.Path().string(), sysFolder);
    form = std::make_unique<TForm1>(std::move(setup));
    WindowUnderTest() = form.get();
  }
  ~FormInFolder() {
    if (WindowUnderTest() == form.get()) WindowUnderTest() = nullptr;
  }
  FormInFolder(const FormInFolder&) = delete;
  FormInFolder& operator=(const FormInFolder&) = delete;

  template <typename W>
  W* Find(const char* name) const {
    return form->findChild<W*>(QString::fromLatin1(name));
  }
  QString LogText(const char* name) const { return Find<QPlainTextEdit>(name)->toPlainText(); }

  // Puts the target on the other end of pty into loader mode the way a real
  // one does: Capture Target, its record read, the loader's answer.
  void Capture(PtyPair& pty) {
    Find<QPushButton>("Locate")->click();
    ASSERT_EQ(pty.Read(kCommandRecordLength).size(),
              static_cast<std::size_t>(kCommandRecordLength));
    const int seq = Inspect(form->Control()).SeqNumber();
    ASSERT_TRUE(pty.Write(BuildResponseRecord("1234", seq, 3, kStatusLoaderMode) + "\r\n"));
    ASSERT_TRUE(WaitForWindow(
        [&] { return Inspect(form->Control()).TargetStatus() == kStatusLoaderMode; }));
  }

  // Writes an image of bytes 'x' at path and chooses it through File.
  void ChooseImage(const std::string& path, int bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
    file.close();
    dialogAnswer = [path] { return std::optional<std::string>(path); };
    Find<QPushButton>("BPicSource")->click();
  }

  // The operator's answer to File's dialog; a cancel unless the test says otherwise.
  TForm1::DialogRunner dialogAnswer = [] { return std::optional<std::string>(); };
  // The typing pause, driven by the test (null when adjust gave another).
  DrivenPause* pause = nullptr;
  TempFolder devices;
  std::unique_ptr<TForm1> form;
};

}  // namespace corvane::testing
