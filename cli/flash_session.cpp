// One session's work: the image checked, the port opened, capture, erase, run
// and reset in turn, each waited for in the session's loop, and its report.
#include "cli/flash_session.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "host/disk_image_file.h"
#include "protocol/response_records.h"

namespace corvane::flash {

namespace {

// How long a reset waits for the target's "Device Reset": it is sent once,
// unsupervised, so this only lets its answer be shown and reported.
constexpr auto kResetAnswerWait = std::chrono::milliseconds(kRetransmitIntervalMs);
// How often a jig looks whether its port's device is back.
constexpr auto kPortBackInterval = std::chrono::seconds(1);

std::optional<SteadyClock::time_point> Earliest(std::optional<SteadyClock::time_point> a,
                                                std::optional<SteadyClock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

ImageSource DiskImages() {
  return [] { return std::make_unique<DiskImageFile>(); };
}

FlashSession::FlashSession(const FlashOptions& options, SessionConsole& console, SerialPort& port,
                           InterruptWatch& interrupts, ImageSource images)
    : options_(options),
      port_(port),
      interrupts_(interrupts),
      images_(std::move(images)),
      surface_(console),
      engine_(surface_, port, images_(), LoopHooks()),
      control_(engine_.Control()) {}

Engine::Hooks FlashSession::LoopHooks() {
  Engine::Hooks hooks;
  hooks.interrupted = [this] { return interrupts_.Interrupted(); };
  hooks.tick = [this](TimePoint now) {
    SessionConsole& console = surface_.Console();
    console.Tick(now);
    return console.ProgressDue();
  };
  hooks.lineHandled = [this] {
    lastLine_ = SteadyClock::now();
    if (sofar_) sofar_(MakeReport(Outcome::Interrupted));
  };
  hooks.vanished = [this] { vanished_ = true; };
  hooks.sleepUntil = [this](TimePoint until) { interrupts_.SleepUntil(until); };
  return hooks;
}

Report FlashSession::Run() {
  start_ = SteadyClock::now();
  answersBefore_ = 0;
  reason_.clear();
  vanished_ = false;
  const Outcome outcome = Execute();
  Report report = MakeReport(outcome);
  // Closed here, before the program says how it ended: the port is free for
  // the next program as soon as this one has finished.
  port_.CloseSocket();
  return report;
}

Report FlashSession::MakeReport(Outcome outcome) const {
  Report report;
  report.outcome = outcome;
  if (outcome == Outcome::Interrupted) {
    report.reason = interrupts_.Cause();
  } else if (outcome != Outcome::Complete) {
    report.reason = reason_;
  }
  const TargetControl::Answer& answer = reported_ ? *reported_ : control_.LastAnswer();
  if (answer.count > answersBefore_) {
    report.targetId = answer.targetId;
    report.status = answer.status;
  }
  report.blocks = surface_.BlocksDone();
  report.bytes = std::min<std::int64_t>(report.blocks * kBlockSize, imageSize_);
  report.seconds = std::chrono::duration<double>(SteadyClock::now() - start_).count();
  return report;
}

Outcome FlashSession::Execute() {
  if (options_.Programs()) {
    if (const Outcome o = CheckImage(); o != Outcome::Complete) return o;
  }
  if (const Outcome o = Open(); o != Outcome::Complete) return o;
  if (options_.command == Command::Reset) return Reset();
  return Work(CaptureDeadline(options_.waitSeconds, SteadyClock::now()));
}

Outcome FlashSession::Work(std::optional<TimePoint> captureUntil) {
  if (const Outcome o = Capture(captureUntil); o != Outcome::Complete) return o;
  if (options_.erase) {
    if (const Outcome o = Erase(); o != Outcome::Complete) return o;
  }
  if (!options_.Programs()) return Outcome::Complete;
  if (const Outcome o = Program(); o != Outcome::Complete) return o;
  // A failed run leaves the target in loader mode, ready for the next attempt.
  if (!options_.reset) return Outcome::Complete;
  // The report is of the run: the answer to the reset clears its status bits.
  reported_ = control_.LastAnswer();
  return Reset();
}

bool FlashSession::OpenPort() {
  if (options_.Programs() && CheckImage() != Outcome::Complete) return false;
  return Open() == Outcome::Complete;
}

std::optional<Report> FlashSession::NextBoard(const std::function<void()>& captured) {
  reported_.reset();
  surface_.ForgetRun();
  answersBefore_ = control_.LastAnswer().count;
  for (;;) {
    if (!control_.PortOpen() && !WaitForPortBack()) return std::nullopt;
    const Outcome capture = Capture(std::nullopt);
    if (capture == Outcome::Interrupted) return std::nullopt;
    if (capture == Outcome::Complete) break;
  }
  start_ = SteadyClock::now();
  reason_.clear();
  vanished_ = false;
  if (captured) captured();
  // Stopped as it was captured (the records can no longer be written, say):
  // nothing of it is touched.
  if (interrupts_.Interrupted()) return MakeReport(Outcome::Interrupted);
  Outcome outcome = Outcome::Complete;
  if (options_.erase) outcome = Erase();
  if (outcome == Outcome::Complete) outcome = Program();
  if (outcome == Outcome::Complete && options_.reset) {
    reported_ = control_.LastAnswer();
    outcome = Reset();
  }
  return MakeReport(outcome);
}

bool FlashSession::WaitForSilence(std::chrono::milliseconds quiet) {
  lastLine_ = SteadyClock::now();
  for (;;) {
    surface_.ForgetCapture();
    control_.StartCapture();
    for (;;) {
      const Wait w = RunUntil([&] { return surface_.Capture().has_value(); }, lastLine_ + quiet);
      if (w == Wait::Interrupted) {
        control_.StopCapture();
        return false;
      }
      if (w == Wait::Done) break;
      // Due: silent that long, unless a line came meanwhile that ended no capture.
      if (SteadyClock::now() - lastLine_ >= quiet) {
        control_.StopCapture();
        return true;
      }
    }
    // Answered: the board is still there. Asked again at the capture's pace.
    const Wait w = RunUntil([] { return false; },
                            SteadyClock::now() + std::chrono::milliseconds(kCaptureIntervalMs));
    if (w == Wait::Interrupted) return false;
  }
}

void FlashSession::ClosePort() { port_.CloseSocket(); }

bool FlashSession::WaitForPortBack() {
  while (!control_.PortOpen()) {
    interrupts_.SleepUntil(SteadyClock::now() + kPortBackInterval);
    if (interrupts_.Interrupted()) return false;
    // Tried quietly first: the handlers' open would say it failed every second.
    port_.Connect(options_.port);
    if (port_.LastError() != 0) continue;
    port_.CloseSocket();
    control_.OpenPort();
  }
  return true;
}

// Before the board is touched: an image that cannot be sent must not cost it
// its erased memory.
Outcome FlashSession::CheckImage() {
  const std::string& path = options_.image;
  const std::unique_ptr<ImageFile> probe = images_();
  const ImageFile::OpenResult opened = probe->Open(path);
  std::string problem;
  switch (opened.status) {
    case ImageFile::OpenStatus::Opened:
      if (probe->Size() <= 0) {
        problem = "the file is empty";
      } else {
        imageSize_ = probe->Size();
      }
      break;
    case ImageFile::OpenStatus::NotRegularFile:
      problem = "not a regular file";
      break;
    case ImageFile::OpenStatus::CannotOpen:
      problem = opened.reason.empty() ? "cannot be opened" : opened.reason;
      break;
  }
  if (problem.empty()) return Outcome::Complete;
  Error("cannot read the image " + path + ": " + problem);
  return Outcome::FileError;
}

Outcome FlashSession::Open() {
  control_.SetPortSettings({options_.port, options_.baud});
  control_.Start(nullptr);
  const std::optional<ConnectOutcome>& connected = surface_.Connected();
  if (connected && connected->opened) return Outcome::Complete;
  const std::string why = connected ? connected->reason : std::string("not tried");
  reason_ = why;  // the port is the record's own
  std::string text = "could not open the port " + options_.port + ": " + why;
  if (!connected) {
    Error(text);
    return Outcome::PortError;
  }
  for (const std::string& line : connected->advice) text += "; " + line;
  // The status lines have said it with the same words, where they are shown.
  surface_.Console().ErrorAlsoInStatus(text);
  return Outcome::PortError;
}

std::optional<SteadyClock::time_point> CaptureDeadline(double waitSeconds,
                                                       SteadyClock::time_point now) {
  if (waitSeconds <= 0) return std::nullopt;
  return now + std::chrono::duration_cast<SteadyClock::duration>(
                   std::chrono::duration<double>(waitSeconds));
}

Outcome FlashSession::Capture(std::optional<TimePoint> until) {
  const auto notCaptured = [&] {
    control_.StopCapture();
    Error("the target was not captured within " + SecondsText(options_.waitSeconds) + " s");
    return Outcome::NotCaptured;
  };
  // A device that goes during the capture ends it: nothing could answer any
  // more, however long the capture was to wait (a jig waits for it to come
  // back, the others end with the port's error).
  const auto ended = [&] { return surface_.Capture().has_value() || !control_.PortOpen(); };
  for (;;) {
    surface_.ForgetCapture();
    control_.StartCapture();
    // Capture goes on until an answer ends it.
    Wait w = RunUntil(ended, until);
    if (w == Wait::Interrupted) return Outcome::Interrupted;
    if (w == Wait::Due) return notCaptured();
    if (!surface_.Capture()) {
      control_.StopCapture();
      reason_ = "Device disconnected";
      return Outcome::PortError;  // the device has gone
    }
    if (surface_.Capture()->outcome == CaptureOutcome::Captured) return Outcome::Complete;
    // Answered, but not in loader mode: ask again, as often as the window would.
    const auto again =
        Earliest(SteadyClock::now() + std::chrono::milliseconds(kCaptureIntervalMs), until);
    w = RunUntil([] { return false; }, again);
    if (w == Wait::Interrupted) return Outcome::Interrupted;
    if (until && SteadyClock::now() >= *until) return notCaptured();
  }
}

Outcome FlashSession::Erase() {
  surface_.ForgetErase();
  if (!options_.erase) return Outcome::Complete;
  control_.Erase(*options_.erase);
  const Wait w = RunUntil([&] { return surface_.Erase().has_value(); }, std::nullopt);
  if (w == Wait::Interrupted) return Outcome::Interrupted;
  const EraseEnd& end = *surface_.Erase();
  switch (end.outcome) {
    case EraseOutcome::Erased:
      return Outcome::Complete;
    case EraseOutcome::TimedOut:  // the watchdog has said so in the status lines
      reason_ = "ERROR - No response to ERASE command";
      if (vanished_) reason_ += ": Device disconnected";
      return Outcome::Timeout;
    case EraseOutcome::OtherAnswer:
    case EraseOutcome::TakenOver:
      break;
  }
  Error("the target did not confirm the erase: it answered with code " + std::to_string(end.code));
  return Outcome::TargetError;
}

Outcome FlashSession::Program() {
  surface_.ForgetRun();
  control_.ChooseImage(options_.image);
  control_.StartProgramming();
  const Wait w = RunUntil([&] { return surface_.Outcome().has_value(); }, std::nullopt);
  if (w == Wait::Interrupted) return Outcome::Interrupted;
  reason_ = RunReason(w == Wait::Due ? RunOutcome::TimedOut : *surface_.Outcome());
  if (w == Wait::Due) return Outcome::Timeout;
  switch (*surface_.Outcome()) {
    case RunOutcome::Complete:
      return Outcome::Complete;
    case RunOutcome::TimedOut:
      return Outcome::Timeout;
    case RunOutcome::TargetError:
    case RunOutcome::Aborted:
      return Outcome::TargetError;
    case RunOutcome::FileError:
      return Outcome::FileError;
  }
  return Outcome::TargetError;
}

std::string FlashSession::RunReason(RunOutcome outcome) const {
  const int status = control_.TargetStatus();
  switch (outcome) {
    case RunOutcome::Complete:
      return "";
    case RunOutcome::TimedOut:
      return vanished_ ? "FAILED - Comms Timeout Error: Device disconnected"
                       : "FAILED - Comms Timeout Error";
    case RunOutcome::TargetError: {
      if ((status & kStatusNotInLoaderMode) != 0) return "ERROR - System not in Loader Mode";
      // The target's own description: the error bits of its answer.
      std::string bits;
      for (const StatusBitText& flag : StatusBitTexts()) {
        if ((status & flag.bit & kStatusProgrammingErrors) == 0) continue;
        std::string_view text = flag.text;
        text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
        bits += (bits.empty() ? ": " : ", ") + std::string(text);
      }
      return "ERROR - Error during Programming" + bits;
    }
    case RunOutcome::Aborted: {
      // Ended by the answer to another command, which the report names.
      const char* answer = ResponseCodeText(control_.LastAnswer().code);
      return answer != nullptr ? std::string("Programming Aborted: ") + answer
                               : "Programming Aborted";
    }
    case RunOutcome::FileError:
      return "Error accessing file " + options_.image;
  }
  return "";
}

Outcome FlashSession::Reset() {
  surface_.ForgetReset();
  control_.ResetTarget();
  const Wait w = RunUntil([&] { return surface_.ResetStatus().has_value(); },
                          SteadyClock::now() + kResetAnswerWait);
  return w == Wait::Interrupted ? Outcome::Interrupted : Outcome::Complete;
}

FlashSession::Wait FlashSession::RunUntil(const std::function<bool()>& done,
                                          std::optional<TimePoint> until) {
  return engine_.RunUntil(done, until);
}

}  // namespace corvane::flash
