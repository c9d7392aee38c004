#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "cli/deadline_timer.h"
#include "cli/exit_status.h"
#include "cli/flash_options.h"
#include "cli/json_report.h"
#include "cli/terminal_surface.h"
#include "control/target_control.h"
#include "host/interrupt_watch.h"
#include "host/local_clock.h"
#include "host/serial_port_link.h"
#include "serial/serial_port.h"

namespace corvane::flash {

// When a capture started at now gives up: waitSeconds later, or never for 0.
std::optional<SteadyClock::time_point> CaptureDeadline(double waitSeconds,
                                                       SteadyClock::time_point now);

// One command of corvane-flash: the window's handlers, driven as its buttons
// would be, on one thread. The loop waits in the port for the next line, at
// most until the supervision timer is due, and calls the timer's handler then.
class FlashSession {
 public:
  // The watch also wakes the port's reader when an interrupt arrives.
  FlashSession(const FlashOptions& options, const SurfaceOutput& output, SerialPort& port,
               InterruptWatch& interrupts);

  Report Run();

 private:
  enum class Wait { Done, Due, Interrupted };
  using TimePoint = SteadyClock::time_point;

  // Handles lines and timer expiries until done() holds after one of them,
  // until passes, or a signal arrives.
  Wait RunUntil(const std::function<bool()>& done, std::optional<TimePoint> until);

  Outcome Execute();
  Outcome CheckImage();
  Outcome Open();
  Outcome Capture();
  Outcome Erase();
  Outcome Program();
  Outcome Reset();
  void Error(const std::string& text) const;

  const FlashOptions& options_;
  SerialPort& port_;
  InterruptWatch& interrupts_;
  SerialPortLink link_;
  TerminalSurface surface_;
  DeadlineTimer timer_;
  LocalClock clock_;
  TargetControl control_;

  // The answer the report names: the last one accepted, or the run's own
  // when a reset followed it.
  std::optional<TargetControl::Answer> reported_;
  std::int64_t imageSize_ = 0;
};

}  // namespace corvane::flash
