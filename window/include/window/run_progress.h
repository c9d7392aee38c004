// RunProgress: a programming run drawn on the window's bar, with its rate and
// time left.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

#include "control/operator_surface.h"
#include "window/frame_gate.h"

class QProgressBar;

namespace corvane {

// Draws a programming run on ProgressBar1: blocks acknowledged of the blocks
// in the image, with the rate and time left of the whole run so far (the
// figures corvane-flash shows too). Window thread only.
class RunProgress {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  // now: when an acknowledgement arrived; the steady clock when empty.
  // frames: the frames the bar shares with the window's other widgets; its
  // own when null.
  explicit RunProgress(QProgressBar& bar, Now now = {}, FrameGate::Group* frames = nullptr);

  // total 0 empties the bar; done 0 starts a run; more moves it.
  void Show(std::int64_t done, std::int64_t total);
  void Ended(RunOutcome outcome);

 private:
  void Empty();
  void SetValue(std::int64_t done);
  QString Counts() const;

  QProgressBar& bar_;
  // The bar's text changes with every acknowledged block: painting it each
  // time cost more than the rest of a block's handling.
  FrameGate gate_;
  Now now_;
  bool running_ = false;
  std::int64_t done_ = 0;
  std::int64_t total_ = 0;
  std::int64_t scale_ = 1;  // blocks per step of the bar, whose range is an int
  std::chrono::steady_clock::time_point started_{};  // the run's first block went out
};

}  // namespace corvane
