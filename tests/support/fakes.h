/*
 * Implements the handlers' interfaces with plain in-memory state that a test reads directly or
 * presets. Calls coming in through the interfaces leave their arguments, counts or latest values
 * in public members. Failures are set up beforehand: the port takes them from failOpens and
 * configError, the image from its constructor and from a Log the test owns. Nothing here waits or
 * starts a thread, so results are there as soon as a call returns.
 */
#pragma once

// Recording stand-ins for the window, the timer, the clock, the port and the
// image file, so the handlers run without a display and timer expiry is a call.

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control/image_file.h"
#include "control/operator_surface.h"
#include "control/serial_link.h"

namespace corvane::testing {

// Control state keeps the latest value only, while progress and the ended or answered events pile
// up in call order, so a test can also check how often each came.
class FakeSurface : public OperatorSurface {
 public:
  void SetEnabled(Control control, bool on) override { enabled[control] = on; }
  void SetText(Control control, const std::string& text) override { texts[control] = text; }
  std::string Text(Control control) const {
    const auto it = texts.find(control);
    return it == texts.end() ? std::string() : it->second;
  }
  void SetTitle(const std::string& text) override { title = text; }
  void ClearLog(Log log) override { Lines(log).clear(); }
  void AddLogLine(Log log, const std::string& text) override {
    auto& lines = Lines(log);
    // The size is checked before the new line goes in, so a log levels off at 101 lines: at 101
    // the oldest is dropped, then one is added.
    if (lines.size() > 100) lines.erase(lines.begin());
    lines.push_back(text);
  }
  void ShowProgress(std::int64_t done, std::int64_t total) override {
    progress.push_back({done, total});
  }
  void RunEnded(RunOutcome outcome) override { outcomes.push_back(outcome); }
  void ConnectEnded(const ConnectOutcome& outcome) override { connects.push_back(outcome); }
  void CaptureEnded(const CaptureEnd& end) override { captures.push_back(end); }
  void EraseEnded(const EraseEnd& end) override { erases.push_back(end); }
  void ResetAnswered(int status) override { resets.push_back(status); }

  // A control never set reads as disabled; only a look into the map tells the two apart.
  bool Enabled(Control control) const {
    const auto it = enabled.find(control);
    return it != enabled.end() && it->second;
  }
  std::vector<std::string>& Lines(Log log) { return log == Log::StatusLog ? memo : response; }

  std::map<Control, bool> enabled;
  std::map<Control, std::string> texts;
  std::string title;
  std::vector<std::string> memo;
  std::vector<std::string> response;
  struct Progress {
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool operator==(const Progress&) const = default;
  };
  std::vector<Progress> progress;  // every ShowProgress call, in order
  std::vector<RunOutcome> outcomes;
  std::vector<ConnectOutcome> connects;
  std::vector<CaptureEnd> captures;
  std::vector<EraseEnd> erases;
  std::vector<int> resets;
};

class FakeTimer : public TimerDevice {
 public:
  void SetEnabled(bool on) override { enabled = on; }
  void SetInterval(int ms) override { interval = ms; }
  bool enabled = false;
  int interval = 0;
};

class FixedClock : public Clock {
 public:
  TimeOfDay Now() const override { return now; }
  TimeOfDay now{9, 5, 7};
};

// Records what is sent; opens fail while failOpens is non-zero (counting down).
class FakePort : public SerialLink {
 public:
  // With failOpens at 2, two calls answer openError and the third opens, leaving connects at 3. A
  // failed call leaves open as it was.
  int Connect(const std::string& name) override {
    ++connects;
    lastName = name;
    if (failOpens > 0) {
      --failOpens;
      return Set(openError);
    }
    open = true;
    return Set(0);
  }
  // The arguments are kept before the open check, so a call on a closed port can be seen too.
  int Config(int b, int bits, char parity, int stop, bool soft, bool hard) override {
    baud = b;
    configArgs = {bits, parity, stop, soft, hard};
    if (!open) return Set(kNotOpen);
    return Set(configError);
  }
  // Counts even when already closed, and clears the last error, so read that first.
  void CloseSocket() override {
    ++closes;
    open = false;
    Set(0);
  }
  int SendBuffer(const std::uint8_t* data, int length) override {
    // The comma stores the error but returns 0, the number of bytes sent; the reason is left to
    // LastError.
    if (!open) return Set(kNotOpen), 0;
    sent.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    Set(0);
    return length;
  }
  int LastError() const override { return lastError; }
  std::string ErrorText(int code) const override {
    return code == kNotOpen ? "Port not open" : "Error " + std::to_string(code);
  }
  // "advice for NAME: code" for each of the advice texts.
  std::vector<std::string> OpenAdvice(const std::string& name, int code) const override {
    std::vector<std::string> lines;
    for (const std::string& text : advice) {
      lines.push_back(text + " for " + name + ": " + std::to_string(code));
    }
    return lines;
  }

  static constexpr int kNotOpen = 9901;
  // The defaults differ from an 8, 'N', 0, false, false call in every field, so such a call shows.
  struct ConfigArgs {
    int bits = 0;
    char parity = 0;
    int stop = -1;
    bool soft = true;
    bool hard = true;
  };

  bool open = true;
  int failOpens = 0;
  int openError = 2;
  int configError = 0;              // what Config on an open port answers, e.g. a refused speed
  std::vector<std::string> advice;  // what OpenAdvice adds after a failed open
  int connects = 0;
  int closes = 0;
  int baud = 0;
  ConfigArgs configArgs;
  std::string lastName;
  std::vector<std::string> sent;

 private:
  int Set(int code) { return lastError = code; }
  int lastError = 0;
};

// An image in memory whose Nth read (counting from 1) fails, if failRead is
// set. "missing.cry" and the empty name cannot be opened; log.openFailure,
// when set, is what every open answers.
class MemoryImage : public ImageFile {
 public:
  // Held by reference: it must outlive the image, and can be read after the image is gone.
  struct Log {
    int opens = 0;
    int closes = 0;
    bool open = false;
    bool changed = false;  // what ChangedSinceOpen() answers
    std::optional<OpenResult> openFailure;
  };
  MemoryImage(std::string bytes, Log& log, int failRead = 0)
      : bytes_(std::move(bytes)), log_(log), failRead_(failRead) {}
  OpenResult Open(const std::string& path) override {
    if (log_.openFailure) return *log_.openFailure;
    if (path.empty() || path == "missing.cry") {
      return {OpenStatus::CannotOpen, "No such file or directory"};
    }
    ++log_.opens;
    log_.open = true;
    // Reopening rewinds and restarts the count, so failRead applies afresh to each open.
    pos_ = 0;
    reads_ = 0;
    return {OpenStatus::Opened, {}};
  }
  int Read(std::span<std::uint8_t> buffer) override {
    if (!log_.open) return -1;
    // Fails once without moving the position: with failRead 2, the third read continues where the
    // first stopped. The count is at least 1 here, so 0 never fails.
    if (++reads_ == failRead_) return -1;
    std::size_t n = 0;
    // Ten bytes read through an 8-byte buffer give 8, then 2, then 0 at the end.
    while (n < buffer.size() && pos_ < bytes_.size())
      buffer[n++] = static_cast<std::uint8_t>(bytes_[pos_++]);
    return static_cast<int>(n);
  }
  void Close() override {
    // Only a close that ends an open counts.
    if (log_.open) ++log_.closes;
    log_.open = false;
  }
  bool IsOpen() const override { return log_.open; }
  std::int64_t Size() const override {
    return log_.open ? static_cast<std::int64_t>(bytes_.size()) : -1;
  }
  bool ChangedSinceOpen() const override { return !log_.open || log_.changed; }

 private:
  std::string bytes_;
  Log& log_;
  int failRead_;
  std::size_t pos_ = 0;
  int reads_ = 0;
};

}  // namespace corvane::testing
