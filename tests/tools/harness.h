#pragma once

// End to end without a window: the headless rig (the real TargetControl,
// SerialPort and TCRecvThread over recording fakes) against the real
// corvane-target on a pseudo-terminal. Timer expiry is a call the test makes;
// every wait is for a condition, with a deadline.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "target_process.h"
#include "tests/support/headless_rig.h"

namespace corvane::testing {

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
class EndToEnd : public HeadlessRig {
 public:
  // targetArgs go to corvane-target; the image's output path is added.
  EndToEnd(const TempImage& image, std::vector<std::string> targetArgs)
      : image_(image), target_(WithOutput(std::move(targetArgs), image.output)) {
    clock.now = {12, 34, 56};
  }

  ~EndToEnd() { Shutdown(); }

  // Starts the target, then the utility's start-up with the target's path (or
  // portName, e.g. its link) in Comms Port. True when the port opened.
  bool Start(const std::optional<std::string>& portName = std::nullopt) {
    if (!target_.Started()) return false;
    return HeadlessRig::Start(portName.value_or(target_.SlavePath()));
  }

  // Handles received lines on this thread until done() holds.
  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds within = kPumpDeadline) {
    return Pump(done, within);
  }
  bool PumpUntilMemo(const std::string& line) {
    return PumpUntil([&] { return surface.MemoHas(line); });
  }
  bool PumpUntilMemoPrefix(const std::string& prefix) {
    return PumpUntil([&] { return surface.MemoHasPrefix(prefix); });
  }

  bool Capture() {
    control.StartCapture();
    return PumpUntilMemo("Device in Loader Mode") && !timer.enabled &&
           surface.Enabled(Control::EraseAll);
  }
  bool EraseAll() {
    control.Erase(EraseKind::All);
    return PumpUntilMemo("Device Erased");
  }
  bool Reset() {
    control.ResetTarget();
    return PumpUntilMemo("Device Reset");
  }
  // Chooses the image and presses Program PIC; the run is then in progress.
  void StartProgramming() { Program(image_.path); }

  // Stops reception and the target; the target's summary line.
  std::string StopTarget() {
    Shutdown();
    return TargetProcess::SummaryLine(finished_.out);
  }
  const TargetProcess::Finished& TargetResult() const { return finished_; }

 private:
  static std::vector<std::string> WithOutput(std::vector<std::string> args,
                                             const std::string& output) {
    args.insert(args.end(), {"--output", output});
    return args;
  }

  void Shutdown() {
    StopReception();
    port.CloseSocket();
    if (!stopped_) {
      stopped_ = true;
      finished_ = target_.Stop(SIGTERM);
    }
  }

  const TempImage& image_;
  TargetProcess target_;
  bool stopped_ = false;
  TargetProcess::Finished finished_;
};

}  // namespace corvane::testing
