#pragma once

// The handlers without a window: the real TargetControl, SerialPort and
// TCRecvThread, with recording fakes for the surface, the timer and the clock.
// The test's thread plays the window thread: the receive thread hands each
// line over and waits until the test has handled it; the test pumps those
// lines until a condition holds, with a deadline, and expires the timer
// itself, by a call.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "control/target_control.h"
#include "host/disk_image_file.h"
#include "host/serial_port_link.h"
#include "serial/recv_thread.h"
#include "serial/serial_port.h"
#include "tests/support/control_inspector.h"
#include "tests/support/fakes.h"

namespace corvane::testing {

using namespace std::chrono_literals;

// Keeps every line ever written to either log, so a test can look for a line
// however many came after it; the capped log view is the window's business.
class RecordingSurface : public FakeSurface {
 public:
  void ClearLog(Log) override {}
  void AddLogLine(Log log, const std::string& text) override { Lines(log).push_back(text); }

  bool MemoHas(const std::string& line) const;
  bool MemoHasPrefix(const std::string& prefix) const;
  // Index of the first status-log line equal to line at or after from, or -1.
  int MemoIndex(const std::string& line, int from = 0) const;
};

// Passes everything to the real port and counts what the handlers send.
class RecordingLink : public SerialLink {
 public:
  explicit RecordingLink(SerialLink& port) : port_(port) {}
  int Connect(const std::string& name) override { return port_.Connect(name); }
  int Config(int baud, int bits, char parity, int stopBits, bool soft, bool hard) override {
    return port_.Config(baud, bits, parity, stopBits, soft, hard);
  }
  void CloseSocket() override { port_.CloseSocket(); }
  int SendBuffer(const std::uint8_t* data, int length) override {
    ++sends;
    bytes += length;
    return port_.SendBuffer(data, length);
  }
  int LastError() const override { return port_.LastError(); }
  std::string ErrorText(int code) const override { return port_.ErrorText(code); }
  std::vector<std::string> OpenAdvice(const std::string& name, int code) const override {
    return port_.OpenAdvice(name, code);
  }

  long sends = 0;  // window thread only
  long bytes = 0;

 private:
  SerialLink& port_;
};

class HeadlessRig {
 public:
  // When the line counts as silent, so that the timer expires.
  struct Silence {
    std::chrono::milliseconds after;  // this long without a line
    // Called under mutex: true when the silence is known already (the
    // answer was lost on the way) and need not be waited for.
    std::function<bool()> known;
    // Called under mutex when known() cut the wait short.
    std::function<void()> taken;
  };

  HeadlessRig() = default;
  ~HeadlessRig() { StopReception(); }
  HeadlessRig(const HeadlessRig&) = delete;
  HeadlessRig& operator=(const HeadlessRig&) = delete;

  // Start-up with portName in Comms Port and "115200" as the speed;
  // reception starts where start-up starts it. True when the port opened.
  bool Start(const std::string& portName);
  // Ends reception: a hand-off in progress is released, later ones refused.
  void StopReception();

  // Handles received lines on this thread until done() holds or the time is
  // up; returns done(). With silence, the timer expires on each silence.
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds within,
            const Silence* silence = nullptr);
  // The supervision timer's interval has passed: only an enabled timer
  // fires. Silences while a data record was the last sent are counted.
  bool Expire();

  // Chooses the image and presses Program PIC.
  void Program(const std::string& path);
  // How the run started last ended, once it has.
  std::optional<RunOutcome> Outcome() const;
  bool RunEnded() const { return Outcome().has_value(); }

  bool StatusHas(const std::string& line) const { return surface.MemoHas(line); }
  TargetControl& Control() { return control; }
  long Sends() const { return link.sends; }
  // Number of the record sent last: in a run, the block being sent.
  int LastRecordNumber() { return Inspect(control).SeqNumber(); }
  // Lines handled so far; read it under mutex.
  long LinesHandled() const { return linesHandled_; }

  RecordingSurface surface;
  FakeTimer timer;
  FixedClock clock;
  SerialPort port;
  SerialPortLink portLink{port};
  RecordingLink link{portLink};
  TargetControl control{surface, timer, clock, link, std::make_unique<DiskImageFile>()};
  std::map<int, int> expiries;  // silences while a data record was the last sent, by its number
  int programExpiries = 0;
  // Guard the hand-off; a relay beside the rig may share them.
  std::mutex mutex;
  std::condition_variable changed;

 private:
  // On the receive thread: queue the line and wait until it has been handled.
  void HandOff(const std::string& line);

  std::deque<std::string> lines_;
  long linesQueued_ = 0;
  long linesHandled_ = 0;
  bool stopping_ = false;
  std::size_t outcomesBefore_ = 0;  // outcomes before the run started last
  std::unique_ptr<TCRecvThread> recv_;
};

}  // namespace corvane::testing
