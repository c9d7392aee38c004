#pragma once

#include <optional>
#include <string>

namespace corvane {

// The controls the handlers act on, by their names in the window.
enum class Control {
  Locate,        // Capture Target
  BStopCapture,  // Stop Capture
  BErase,
  BEraseEE,
  BErasePRG,
  BResetTarget,
  BPicProgram,
  BPicSource,
  connect,  // Connect / Disconnect
  EPicSource,
  CCommPort,
  CBaudRate,
};

enum class Log {
  Memo1,         // status log
  DataResponse,  // response log
};

// The seam between the handlers and the window: exactly the operations they
// use. The Qt window implements it over its widgets; tests use a recording fake.
class OperatorSurface {
 public:
  virtual ~OperatorSurface() = default;

  virtual void SetEnabled(Control control, bool enabled) = 0;
  virtual void SetText(Control control, const std::string& text) = 0;
  virtual std::string Text(Control control) const = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void ClearLog(Log log) = 0;
  // Appends one line, dropping the oldest once the log holds more than 100.
  virtual void AddLogLine(Log log, const std::string& text) = 0;
  // Runs the file-open dialog; the chosen path, or nothing after a cancel.
  virtual std::optional<std::string> RunOpenDialog() = 0;
};

// Local time of day, for the response log's time stamps.
struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay Now() const = 0;
};

// The one supervision timer as a device: the handler it calls on expiry is
// kept by TargetControl. Enabling starts a full interval.
class TimerDevice {
 public:
  virtual ~TimerDevice() = default;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetInterval(int milliseconds) = 0;
};

}  // namespace corvane
