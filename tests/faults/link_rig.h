#pragma once

// The headless rig as the fault campaign drives it: the timer expires on
// every silence of the line, and a relay beside the rig may say that the
// answer to the record last sent was spoiled, so that the silence need not
// be waited for once every line written has been handled.

#include <sys/resource.h>

#include <chrono>
#include <functional>

#include "fault_relay.h"
#include "tests/support/headless_rig.h"

namespace corvane::testing {

class LinkRig : public HeadlessRig {
 public:
  // How long the line must stay quiet before the test counts it as a silence.
  static constexpr auto kSilence = 400ms;
  static constexpr auto kRunDeadline = 90s;

  // Handles lines, and expires the timer on a silence, until done() or the
  // deadline. spoiled, if given, is the relay's word on the answers.
  bool Pump(const std::function<bool()>& done, RelayCounts* spoiled = nullptr,
            std::chrono::milliseconds deadline = kRunDeadline) {
    Silence silence{kSilence, {}, {}};
    if (spoiled != nullptr) {
      silence.known = [&] {
        return spoiled->spoiledPending && spoiled->linesWritten == LinesHandled();
      };
      silence.taken = [&] { spoiled->spoiledPending = false; };
    }
    return HeadlessRig::Pump(done, deadline, &silence);
  }

  // Capture through the real link: loader mode reported, Program PIC usable.
  bool Capture() {
    control.StartCapture();
    return Pump([&] { return StatusHas("Device in Loader Mode"); }, nullptr, 20s);
  }
};

// CPU time the whole process has used so far.
inline std::chrono::microseconds ProcessCpuTime() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

}  // namespace corvane::testing
