#pragma once

// TargetControl over the recording fakes for the window, the timer and the
// clock, with the real SerialPort and TCRecvThread. The test thread plays the
// window thread: it takes each line the receive thread hands over, handles
// it while the receive thread waits, and drives the supervision timer's
// expiry itself when the line is silent.

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "control/target_control.h"
#include "protocol/hex.h"
#include "serial/recv_thread.h"
#include "serial/serial_port.h"
#include "tests/control/fakes.h"

namespace corvane::testing {

using namespace std::chrono_literals;

// Counts what the handlers hand to the port.
class CountingLink : public SerialLink {
 public:
  explicit CountingLink(SerialPort& port) : port_(port) {}
  int Connect(const std::string& name) override { return port_.Connect(name); }
  int Config(int baud, int bits, char parity, int stopBits, bool soft, bool hard) override {
    return port_.Config(baud, bits, parity, stopBits, soft, hard);
  }
  void CloseSocket() override { port_.CloseSocket(); }
  int SendBuffer(const std::uint8_t* data, int length) override {
    ++sends;
    return port_.SendBuffer(data, length);
  }
  int LastError() const override { return port_.LastError(); }
  std::string ErrorText(int code) const override { return port_.ErrorText(code); }
  long sends = 0;  // window thread only

 private:
  SerialPort& port_;
};

class LinkRig {
 public:
  // How long the line must stay quiet before the test counts it as a silence.
  static constexpr auto kSilence = 400ms;
  static constexpr auto kRunDeadline = 90s;

  LinkRig() : link_(port_), control_(surface, timer, clock, link_) {}
  ~LinkRig() { StopReception(); }

  // FormCreate with the port named portName; reception starts where it says.
  void Start(const std::string& portName) {
    surface.texts[Control::CCommPort] = portName;
    surface.texts[Control::CBaudRate] = "115200";
    control_.FormCreate([this] {
      recv_ =
          std::make_unique<TCRecvThread>(port_, [this](const std::string& line) { HandOff(line); });
    });
  }

  void StopReception() {
    {
      std::lock_guard lock(mutex);
      stopping_ = true;
      changed.notify_all();
    }
    recv_.reset();
  }

  TargetControl& Control() { return control_; }
  long Sends() const { return link_.sends; }

  bool StatusHas(const std::string& line) const {
    for (const std::string& l : surface.memo) {
      if (l == line) return true;
    }
    return false;
  }

  // Handles lines, and expires the timer on a silence, until done() or the
  // deadline. spoiled, if given, is the relay's word that the answer to the
  // record last sent was spoiled: then the silence need not be waited for
  // once every line written has been handled.
  bool Pump(const std::function<bool()>& done, RelayCounts* spoiled = nullptr,
            std::chrono::milliseconds deadline = kRunDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
      std::unique_lock lock(mutex);
      const auto quietUntil = std::chrono::steady_clock::now() + kSilence;
      const bool woke = changed.wait_until(lock, std::min(end, quietUntil), [&] {
        return !lines_.empty() || (spoiled != nullptr && spoiled->spoiledPending &&
                                   spoiled->linesWritten == linesHandled_);
      });
      if (!lines_.empty()) {
        const std::string line = lines_.front();
        lock.unlock();
        control_.ProcessReceivedLine(line);
        lock.lock();
        lines_.pop_front();
        ++linesHandled_;
        changed.notify_all();
        continue;
      }
      if (std::chrono::steady_clock::now() >= end) return false;
      if (woke) spoiled->spoiledPending = false;
      lock.unlock();
      Expire();
    }
    return true;
  }

  // The timer fires, if it is enabled; retransmissions are counted per record.
  void Expire() {
    if (!control_.Timer1Enabled()) return;
    if (control_.Timer1Handler() == TimerHandler::ProgramSupervisor) {
      const auto& frame = control_.Records().LastFrame;
      if (frame[0] == '*') {
        ++expiries[HexToInt(std::string(reinterpret_cast<const char*>(&frame[1]), 4))];
      }
      ++programExpiries;
    }
    control_.Timer1Expired();
  }

  // Capture through the real link: loader mode reported, Program PIC usable.
  bool Capture() {
    control_.LocateClick();
    return Pump([&] { return StatusHas("Device in Loader Mode"); }, nullptr, 20s);
  }

  void Program(const std::string& path) {
    surface.dialogAnswer = path;
    control_.BPicSourceClick();
    control_.BPicProgramClick();
  }

  bool RunEnded() const {
    return StatusHas("Programming Complete") || StatusHas("FAILED - Comms Timeout Error");
  }

  FakeSurface surface;
  FakeTimer timer;
  FixedClock clock;
  std::map<int, int> expiries;  // silences while a data record was the last sent, by its number
  int programExpiries = 0;
  std::mutex mutex;
  std::condition_variable changed;

 private:
  // On the receive thread: queue the line and wait until it has been handled.
  void HandOff(const std::string& line) {
    std::unique_lock lock(mutex);
    if (stopping_) return;
    const long mine = linesQueued_++;
    lines_.push_back(line);
    changed.notify_all();
    changed.wait(lock, [&] { return stopping_ || linesHandled_ > mine; });
  }

  SerialPort port_;
  CountingLink link_;
  TargetControl control_;
  std::unique_ptr<TCRecvThread> recv_;
  std::deque<std::string> lines_;
  long linesQueued_ = 0;
  long linesHandled_ = 0;
  bool stopping_ = false;
};

// CPU time the whole process has used so far.
inline std::chrono::microseconds ProcessCpuTime() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

}  // namespace corvane::testing
