// The seam between the handlers and their front ends: the controls, how each
// command ended, and the surface, clock and timer the handlers act through.
#pragma once

#ifndef CORVANE_MAY_USE_CONTROL
#error "control/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The controls the handlers act on. The window's layout table gives each its
// widget (the object names in brackets).
enum class Control {
  CaptureTarget,  // "Capture Target" (Locate)
  StopCapture,    // "Stop Capture" (BStopCapture)
  EraseAll,       // "Erase" (BErase)
  EraseData,      // "Erase Data" (BEraseEE)
  EraseProgram,   // "Erase Program" (BErasePRG)
  ResetTarget,    // "Reset Target" (BResetTarget)
  ProgramTarget,  // "Program PIC" (BPicProgram)
  ChooseFile,     // "File" (BPicSource)
  Connection,     // "Connect" / "Disconnect" (connect)
  ImagePath,      // the chosen image's path (EPicSource)
  kCount,         // not a control: how many there are
};

// The port as the operator chose it (the window's Comms Port and Baud Rate,
// corvane-flash's --port and --baud): told to the handlers as a value.
struct PortSettings {
  std::string name;  // as typed or chosen: "COM 1", "/dev/ttyUSB0"
  int baud = 115200;
};

// The three erase commands.
enum class EraseKind {
  All,      // "Erase": the device
  Program,  // "Erase Program": program memory only
  Data,     // "Erase Data": data EEPROM only
};

// How a capture (the request every 500 ms) ended.
enum class CaptureOutcome {
  Captured,   // the target answered in loader mode
  Answered,   // the target answered, not in loader mode
  Stopped,    // Stop Capture
  TakenOver,  // another command took the supervision timer
};
struct CaptureEnd {
  CaptureOutcome outcome = CaptureOutcome::Stopped;
  int status = 0;  // the answer's status word
};

// How an erase (its 20 s watchdog) ended.
enum class EraseOutcome {
  Erased,       // answered by that erase's own code
  OtherAnswer,  // answered by another code that ends supervision
  TimedOut,     // no answer within 20 s
  TakenOver,    // another command took the supervision timer
};
struct EraseEnd {
  EraseKind kind = EraseKind::All;
  EraseOutcome outcome = EraseOutcome::TimedOut;
  int code = 0;  // the answer's response code
};

// How an attempt to open the port ended: at start-up, after the settings
// changed, on Connect.
struct ConnectOutcome {
  bool opened = false;
  std::string port;                 // the name it was opened by
  std::string reason;               // when it failed: the system's words, e.g. "Permission denied"
  std::vector<std::string> advice;  // and what helps, a line each (SerialLink::OpenAdvice)
};

// How a programming run ended, as a fact for the front ends: they never
// parse the status log to find out.
enum class RunOutcome {
  Complete,     // every block acknowledged, the file unchanged
  TimedOut,     // the target stayed silent through every retransmission
  TargetError,  // the target aborted: not in loader mode, or a programming error
  FileError,    // the image could not be read, ended early or changed
  Aborted,      // ended before its end: another command took the supervision, or the
                // operator started another run
};

enum class Log {
  StatusLog,    // what the program says (Memo1)
  ResponseLog,  // what the target sent, time-stamped (DataResponse)
};

// The seam between the handlers and a front end: what goes out of the
// handlers, and nothing that reads a value back (the operator's choices come
// in as the handlers' arguments). The Qt window implements it over its
// widgets, corvane-flash on a terminal, tests with a recording fake. A front
// end overrides what it shows; the rest has an empty default.
class OperatorSurface {
 public:
  virtual ~OperatorSurface() = default;

  virtual void SetEnabled(Control /*control*/, bool /*enabled*/) {}
  virtual void SetText(Control /*control*/, const std::string& /*text*/) {}
  virtual void SetTitle(const std::string& /*title*/) {}
  virtual void ClearLog(Log /*log*/) {}
  // Appends one line, dropping the oldest once the log holds more than 100.
  // Every front end shows the status log: it is how every problem is told.
  virtual void AddLogLine(Log log, const std::string& text) = 0;
  // Progress of a programming run: blocks acknowledged of the blocks in the
  // image (its size when the run started). total 0: no run to show.
  virtual void ShowProgress(std::int64_t /*done*/, std::int64_t /*total*/) {}
  // A programming run has ended; sent once per run that was started.
  virtual void RunEnded(RunOutcome /*outcome*/) {}

  // How the other commands ended, for a front end that waits on them; the
  // window shows them through the logs and controls and needs none of them.
  virtual void ConnectEnded(const ConnectOutcome& /*outcome*/) {}
  virtual void CaptureEnded(const CaptureEnd& /*end*/) {}
  virtual void EraseEnded(const EraseEnd& /*end*/) {}
  // The target answered "Device Reset", with this status word.
  virtual void ResetAnswered(int /*status*/) {}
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
