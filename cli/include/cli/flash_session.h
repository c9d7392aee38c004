// FlashSession: one command of corvane-flash on one port, the handlers driven
// as the window's buttons would drive them; a jig's boards one after another.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/exit_status.h"
#include "cli/flash_options.h"
#include "cli/json_report.h"
#include "cli/session_console.h"
#include "cli/terminal_surface.h"
#include "control/image_file.h"
#include "control/target_control.h"
#include "host/deadline_timer.h"
#include "host/engine.h"
#include "host/interrupt_watch.h"
#include "serial/serial_port.h"

namespace corvane::flash {

// When a capture started at now gives up: waitSeconds later, or never for 0.
std::optional<SteadyClock::time_point> CaptureDeadline(double waitSeconds,
                                                       SteadyClock::time_point now);

// Makes the image file a run reads: the file on disk, or the bytes a station
// read once.
using ImageSource = std::function<std::unique_ptr<ImageFile>()>;
ImageSource DiskImages();

// One command of corvane-flash on one port: the window's handlers, driven as
// its buttons would be, on one thread. The engine's loop runs on the
// session's own thread: it waits in the port for the next line, at most until
// the supervision timer is due, and calls the timer's handler then. Sessions of several ports share
// nothing but their consoles' streams and the interrupt.
class FlashSession {
 public:
  // The watch's interrupt must also wake this session's port.
  FlashSession(const FlashOptions& options, SessionConsole& console, SerialPort& port,
               InterruptWatch& interrupts, ImageSource images = DiskImages());

  // The command: the image checked, the port opened, the work, the port closed.
  Report Run();

  // Told, after each line handled, what the report would say if the work
  // ended now (a ledger keeps it for a record the program may have to write
  // before the session ends). On the session's thread.
  void Track(std::function<void(const Report&)> sofar) { sofar_ = std::move(sofar); }

  // A jig, where the port stays open from one board to the next.
  // Opens the port; false, with the reason told, when it cannot be opened.
  bool OpenPort();
  // The next board: captured whenever one answers in loader mode (a port
  // whose device went is waited for until it is back), then erased,
  // programmed and reset as the options say. Its seconds count from its
  // capture, which is told to captured. Nothing when interrupted before a
  // board answered.
  std::optional<Report> NextBoard(const std::function<void()>& captured = {});
  // Goes on sending the capture record until the port has been silent for
  // quiet: the board has been taken off. False when interrupted first.
  bool WaitForSilence(std::chrono::milliseconds quiet);
  void ClosePort();

 private:
  using Wait = Engine::Wait;
  using TimePoint = SteadyClock::time_point;

  // Handles lines and timer expiries until done() holds after one of them,
  // until passes, or a signal arrives.
  Wait RunUntil(const std::function<bool()>& done, std::optional<TimePoint> until);
  // What the session adds to the engine's loop: the interrupt, the progress
  // row's time, the ledger told after each line, the vanish noted.
  Engine::Hooks LoopHooks();

  Outcome Execute();
  // From the capture to the reset after the run.
  Outcome Work(std::optional<TimePoint> captureUntil);
  Outcome CheckImage();
  Outcome Open();
  // Also ends (PortError) when the port's device goes.
  Outcome Capture(std::optional<TimePoint> until);
  Outcome Erase();
  Outcome Program();
  Outcome Reset();
  // Sleeps a second at a time until the port's device is back and opened.
  bool WaitForPortBack();
  Report MakeReport(Outcome outcome) const;
  // One of corvane-flash's own messages, which is also the reason the
  // command ended.
  void Error(const std::string& text) {
    reason_ = text;
    surface_.Console().Error(text);
  }
  // Why a programming run ended as it did, in the status lines' words.
  std::string RunReason(RunOutcome outcome) const;

  const FlashOptions& options_;
  SerialPort& port_;
  InterruptWatch& interrupts_;
  ImageSource images_;
  TerminalSurface surface_;
  Engine engine_;
  TargetControl& control_;

  // The answer the report names: the last one accepted, or the run's own
  // when a reset followed it.
  std::optional<TargetControl::Answer> reported_;
  std::int64_t imageSize_ = 0;
  TimePoint lastLine_{};  // when the last line was received
  // The command's or the board's: when it started, the answers before it,
  // why it failed, whether the port's device went during it.
  TimePoint start_{};
  int answersBefore_ = 0;
  std::string reason_;
  bool vanished_ = false;
  std::function<void(const Report&)> sofar_;
};

}  // namespace corvane::flash
