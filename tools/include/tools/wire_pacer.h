// WirePacer: one direction of the simulated line held to a serial wire's speed.
#pragma once

#ifndef CORVANE_MAY_USE_TOOLS
#error "tools/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <chrono>
#include <cstddef>

namespace corvane::target {

// Holds one direction of the line to a serial wire's speed: 10 bits a byte
// (start, 8 data, stop). A byte may cross only once its last bit would have
// arrived, so a paced run is never faster than the real line. Baud 0 means
// unpaced. Time is passed in, so the arithmetic is testable without waiting.
class WirePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WirePacer(int baud);

  bool Paced() const { return baud_ > 0; }
  // Bytes are ready to cross: an idle wire starts sending now, a busy one
  // carries on from its last byte.
  void Begin(Clock::time_point now);
  // How many of the bytes that are ready may have crossed by now.
  std::size_t Allowance(Clock::time_point now) const;
  void Consumed(std::size_t count);
  // The wire has nothing more to carry for now.
  void Idle() { idle_ = true; }
  bool IsIdle() const { return idle_; }
  // When the next byte will have crossed.
  Clock::time_point NextByteTime() const;
  // When the next group of the ready bytes will have crossed: as many as the
  // wire carries in kGroupSpan, at least one, at most ready. Waking once a
  // group rather than once a byte keeps a fast line's pacing cheap while each
  // group still crosses at its last byte's exact time.
  Clock::time_point NextGroupTime(std::size_t ready) const;
  // When the last byte consumed has crossed.
  Clock::time_point LastByteEnd() const { return ByteEnd(sent_); }

  static constexpr std::chrono::microseconds kGroupSpan{500};

 private:
  Clock::time_point ByteEnd(std::size_t bytes) const;

  int baud_;
  std::size_t groupBytes_ = 1;
  bool idle_ = true;
  Clock::time_point start_{};
  std::size_t sent_ = 0;  // bytes since start_
};

}  // namespace corvane::target
