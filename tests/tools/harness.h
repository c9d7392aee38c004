#pragma once

// End to end without a window: the real TargetControl, the real SerialPort and
// TCRecvThread, and the real corvane-target on a pseudo-terminal, with a
// recording surface, a timer whose expiry the test calls, and a fixed clock.
// The receive thread hands each line to the test's thread (standing in for
// the window thread) and waits until it has been handled; the test pumps
// those lines until a condition holds, with a deadline.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/operator_surface.h"
#include "control/target_control.h"
#include "serial/recv_thread.h"
#include "serial/serial_port.h"
#include "target_process.h"
#include "tests/control/fakes.h"

namespace corvane::testing {

// Keeps every line ever written to either log, so a test can look for a line
// however many came after it; the capped log view is the window's business.
class RecordingSurface : public FakeSurface {
 public:
  void ClearLog(Log) override {}
  void AddLogLine(Log log, const std::string& text) override { Lines(log).push_back(text); }

  bool MemoHas(const std::string& line) const {
    return std::find(memo.begin(), memo.end(), line) != memo.end();
  }
  bool MemoHasPrefix(const std::string& prefix) const {
    return std::any_of(memo.begin(), memo.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  // Index of the first status-log line equal to line at or after from, or -1.
  int MemoIndex(const std::string& line, int from = 0) const {
    for (int i = std::max(from, 0); i < static_cast<int>(memo.size()); ++i) {
      if (memo[static_cast<std::size_t>(i)] == line) return i;
    }
    return -1;
  }
};

// The test expires the timer by calling TargetControl::Timer1Expired().
using DrivenTimer = FakeTimer;

struct FixedTimeClock : FixedClock {
  FixedTimeClock() { now = {12, 34, 56}; }
};

// The blocking hand-off from the receive thread to the test's thread.
class LineHandOff {
 public:
  using Handler = std::function<void(const std::string&)>;

  // Receive thread: returns once the line has been handled, or cancelled.
  void Deliver(const std::string& line) {
    auto item = std::make_shared<Item>();
    item->line = line;
    std::unique_lock lock(mutex_);
    if (cancelled_) return;
    pending_.push_back(item);
    changed_.notify_all();
    changed_.wait(lock, [&] { return item->done || cancelled_; });
  }

  // Releases every waiting Deliver() and refuses later ones.
  void Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    pending_.clear();
    changed_.notify_all();
  }

  // Test thread: handles lines one at a time until done() holds or the
  // deadline passes; returns done().
  bool PumpUntil(const std::function<bool()>& done, const Handler& handle,
                 SteadyClock::time_point deadline) {
    while (!done()) {
      std::shared_ptr<Item> item;
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [&] { return !pending_.empty(); })) {
          return done();
        }
        item = pending_.front();
        pending_.pop_front();
      }
      handle(item->line);
      {
        std::lock_guard lock(mutex_);
        item->done = true;
      }
      changed_.notify_all();
    }
    return true;
  }

 private:
  struct Item {
    std::string line;
    bool done = false;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Item>> pending_;
  bool cancelled_ = false;
};

inline constexpr auto kPumpDeadline = 10s;

// Writes an image of the given size into a fresh temporary folder.
class TempImage {
 public:
  explicit TempImage(std::size_t size) {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    path = dir_ + "/image.cry";
    output = dir_ + "/received.bin";
    for (std::size_t i = 0; i < size; ++i) {
      bytes.push_back(static_cast<char>((i * 131 + i / 7) & 0xFF));
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
  }
  ~TempImage() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  std::string Received() const {
    std::ifstream in(output, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string path;    // the image the utility sends
  std::string output;  // where the target writes what it accepted
  std::string bytes;

 private:
  std::string dir_;
};

// One utility wired to one simulated target.
class EndToEnd {
 public:
  // targetArgs go to corvane-target; the image's output path is added.
  EndToEnd(const TempImage& image, std::vector<std::string> targetArgs)
      : image_(image), target_(WithOutput(std::move(targetArgs), image.output)) {}

  ~EndToEnd() { Shutdown(); }

  // Starts the target, then the utility's start-up with the target's path (or
  // portName, e.g. its link) in Comms Port and "115200" as the speed. True
  // when the port opened.
  bool Start(const std::optional<std::string>& portName = std::nullopt) {
    if (!target_.Started()) return false;
    const std::string name = portName.value_or(target_.SlavePath());
    surface.texts[Control::CCommPort] = name;
    surface.texts[Control::CBaudRate] = "115200";
    control.FormCreate([this] {
      recv_ = std::make_unique<TCRecvThread>(
          port, [this](const std::string& line) { handOff_.Deliver(line); },
          [this] { handOff_.Cancel(); });
    });
    return surface.MemoHas("Port " + name + " open");
  }

  // Handles received lines on this thread until done() holds.
  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds within = kPumpDeadline) {
    return handOff_.PumpUntil(
        done, [this](const std::string& line) { control.ProcessReceivedLine(line); },
        SteadyClock::now() + within);
  }
  bool PumpUntilMemo(const std::string& line) {
    return PumpUntil([&] { return surface.MemoHas(line); });
  }
  bool PumpUntilMemoPrefix(const std::string& prefix) {
    return PumpUntil([&] { return surface.MemoHasPrefix(prefix); });
  }

  // The supervision timer's interval has passed: only an armed timer fires.
  bool Expire() {
    if (!timer.enabled) return false;
    control.Timer1Expired();
    return true;
  }

  bool Capture() {
    control.LocateClick();
    return PumpUntilMemo("Device in Loader Mode") && !timer.enabled &&
           surface.Enabled(Control::BErase);
  }
  bool EraseAll() {
    control.BEraseClick();
    return PumpUntilMemo("Device Erased");
  }
  bool Reset() {
    control.BResetTargetClick();
    return PumpUntilMemo("Device Reset");
  }
  // Chooses the image and presses Program PIC; the run is then in progress.
  void StartProgramming() {
    surface.dialogAnswer = image_.path;
    control.BPicSourceClick();
    control.BPicProgramClick();
  }
  bool RunEnded() const { return !control.ImageOpen(); }
  bool ProgramToCompletion() {
    StartProgramming();
    return PumpUntil([&] { return RunEnded(); }) && surface.MemoHas("Programming Complete");
  }
  // Number of the record sent last: in a run, the block being sent.
  int LastRecordNumber() { return control.Records().SeqNumber; }

  // Stops reception and the target; the target's summary line.
  std::string StopTarget() {
    Shutdown();
    return TargetProcess::SummaryLine(finished_.out);
  }
  const TargetProcess::Finished& TargetResult() const { return finished_; }

  RecordingSurface surface;
  DrivenTimer timer;
  FixedTimeClock clock;
  SerialPort port;
  TargetControl control{surface, timer, clock, port};

 private:
  static std::vector<std::string> WithOutput(std::vector<std::string> args,
                                             const std::string& output) {
    args.insert(args.end(), {"--output", output});
    return args;
  }

  void Shutdown() {
    if (recv_) {
      recv_->Terminate();
      recv_.reset();
    }
    port.CloseSocket();
    if (!stopped_) {
      stopped_ = true;
      finished_ = target_.Stop(SIGTERM);
    }
  }

  const TempImage& image_;
  TargetProcess target_;
  LineHandOff handOff_;
  std::unique_ptr<TCRecvThread> recv_;
  bool stopped_ = false;
  TargetProcess::Finished finished_;
};

}  // namespace corvane::testing
