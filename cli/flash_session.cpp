#include "cli/flash_session.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "host/disk_image_file.h"
#include "protocol/response_records.h"

namespace corvane::flash {

namespace {

// How long a reset waits for the target's "Device Reset": it is sent once,
// unsupervised, so this only lets its answer be shown and reported.
constexpr auto kResetAnswerWait = std::chrono::milliseconds(kRetransmitIntervalMs);

// Milliseconds from now to the time, rounded up so that a wait never ends
// just before it; -1 for no time.
int WaitMs(std::optional<SteadyClock::time_point> until) {
  if (!until) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - SteadyClock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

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

FlashSession::FlashSession(const FlashOptions& options, const SurfaceOutput& output,
                           SerialPort& port, InterruptWatch& interrupts)
    : options_(options),
      port_(port),
      interrupts_(interrupts),
      link_(port),
      surface_(output),
      control_(surface_, timer_, clock_, link_, std::make_unique<DiskImageFile>()) {}

Report FlashSession::Run() {
  const auto start = SteadyClock::now();
  Report report;
  report.outcome = Execute();
  const TargetControl::Answer& answer = reported_ ? *reported_ : control_.LastAnswer();
  if (answer.count > 0) {
    report.targetId = answer.targetId;
    report.status = answer.status;
  }
  report.blocks = surface_.BlocksDone();
  report.bytes = std::min<std::int64_t>(report.blocks * kBlockSize, imageSize_);
  report.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  // Closed here, before the program says how it ended: the port is free for
  // the next program as soon as this one has finished.
  port_.CloseSocket();
  return report;
}

Outcome FlashSession::Execute() {
  if (options_.command == Command::Program) {
    if (const Outcome o = CheckImage(); o != Outcome::Complete) return o;
  }
  if (const Outcome o = Open(); o != Outcome::Complete) return o;
  if (options_.command == Command::Reset) return Reset();
  if (const Outcome o = Capture(); o != Outcome::Complete) return o;
  if (options_.erase != EraseKind::None) {
    if (const Outcome o = Erase(); o != Outcome::Complete) return o;
  }
  if (options_.command != Command::Program) return Outcome::Complete;
  if (const Outcome o = Program(); o != Outcome::Complete) return o;
  // A failed run leaves the target in loader mode, ready for the next attempt.
  if (!options_.reset) return Outcome::Complete;
  // The report is of the run: the answer to the reset clears its status bits.
  reported_ = control_.LastAnswer();
  return Reset();
}

// Before the board is touched: an image that cannot be sent must not cost it
// its erased memory.
Outcome FlashSession::CheckImage() {
  const std::string& path = options_.image;
  DiskImageFile probe;
  const ImageFile::OpenResult opened = probe.Open(path);
  std::string problem;
  switch (opened.status) {
    case ImageFile::OpenStatus::Opened:
      if (probe.Size() <= 0) {
        problem = "the file is empty";
      } else {
        imageSize_ = probe.Size();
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
  Error("could not open the port " + options_.port + ": " +
        (connected ? connected->reason : std::string("not tried")));
  return Outcome::PortError;
}

std::optional<SteadyClock::time_point> CaptureDeadline(double waitSeconds,
                                                       SteadyClock::time_point now) {
  if (waitSeconds <= 0) return std::nullopt;
  return now + std::chrono::duration_cast<SteadyClock::duration>(
                   std::chrono::duration<double>(waitSeconds));
}

Outcome FlashSession::Capture() {
  const std::optional<TimePoint> until = CaptureDeadline(options_.waitSeconds, SteadyClock::now());
  const auto notCaptured = [&] {
    control_.StopCapture();
    Error("the target was not captured within " + SecondsText(options_.waitSeconds) + " s");
    return Outcome::NotCaptured;
  };
  for (;;) {
    surface_.ForgetCapture();
    control_.StartCapture();
    // Capture goes on until an answer ends it.
    Wait w = RunUntil([&] { return surface_.Capture().has_value(); }, until);
    if (w == Wait::Interrupted) return Outcome::Interrupted;
    if (w == Wait::Due) return notCaptured();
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
  switch (options_.erase) {
    case flash::EraseKind::All:
      control_.Erase(corvane::EraseKind::All);
      break;
    case flash::EraseKind::Program:
      control_.Erase(corvane::EraseKind::Program);
      break;
    case flash::EraseKind::Data:
      control_.Erase(corvane::EraseKind::Data);
      break;
    case flash::EraseKind::None:
      return Outcome::Complete;
  }
  const Wait w = RunUntil([&] { return surface_.Erase().has_value(); }, std::nullopt);
  if (w == Wait::Interrupted) return Outcome::Interrupted;
  const EraseEnd& end = *surface_.Erase();
  switch (end.outcome) {
    case EraseOutcome::Erased:
      return Outcome::Complete;
    case EraseOutcome::TimedOut:  // the watchdog has said so in the status lines
      return Outcome::Timeout;
    case EraseOutcome::OtherAnswer:
    case EraseOutcome::TakenOver:
      break;
  }
  Error("the target did not confirm the erase: it answered with code " + std::to_string(end.code));
  return Outcome::TargetError;
}

Outcome FlashSession::Program() {
  surface_.SetImage(options_.image);
  control_.ChooseImage();
  control_.StartProgramming();
  const Wait w = RunUntil([&] { return surface_.Outcome().has_value(); }, std::nullopt);
  if (w == Wait::Interrupted) return Outcome::Interrupted;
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

Outcome FlashSession::Reset() {
  surface_.ForgetReset();
  control_.ResetTarget();
  const Wait w = RunUntil([&] { return surface_.ResetStatus().has_value(); },
                          SteadyClock::now() + kResetAnswerWait);
  return w == Wait::Interrupted ? Outcome::Interrupted : Outcome::Complete;
}

FlashSession::Wait FlashSession::RunUntil(const std::function<bool()>& done,
                                          std::optional<TimePoint> until) {
  for (;;) {
    if (done()) return Wait::Done;
    if (interrupts_.Interrupted()) return Wait::Interrupted;
    const auto now = SteadyClock::now();
    surface_.Progress().Tick(now);
    if (timer_.TakeExpiry(now)) {
      control_.SupervisionExpired();
      continue;
    }
    if (until && now >= *until) return Wait::Due;

    const auto next = Earliest(Earliest(timer_.Deadline(), until), surface_.Progress().NextDue());
    const std::string line = port_.RecvString(WaitMs(next));
    if (!line.empty()) {
      control_.ProcessReceivedLine(line);
      continue;
    }
    const int error = port_.LastError();
    if (error == 0 || error == kErrTimedOut || error == kErrWokenUp) continue;
    // The device has gone: as in the window, a run ends at once, and the
    // port is closed with its own lines.
    if (port_.TakeVanish()) {
      control_.PortVanished();
      continue;
    }
    // Failed some other way: nothing more will arrive, but the supervision
    // still runs to its end.
    if (!next) return Wait::Due;
    interrupts_.SleepUntil(next);
  }
}

void FlashSession::Error(const std::string& text) const {
  std::fprintf(stderr, "corvane-flash: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace corvane::flash
