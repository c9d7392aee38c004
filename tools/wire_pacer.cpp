// WirePacer: one direction of the simulated line held to a serial wire's speed.
#include "tools/wire_pacer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::target {
namespace {
constexpr double kBitsPerByte = 10.0;
}

WirePacer::WirePacer(int baud) : baud_(baud) {
  if (Paced()) {
    const double perGroup = static_cast<double>(kGroupSpan.count()) * baud / (kBitsPerByte * 1e6);
    groupBytes_ = std::max<std::size_t>(1, static_cast<std::size_t>(perGroup));
  }
}

WirePacer::Clock::time_point WirePacer::ByteEnd(std::size_t bytes) const {
  const double ns = static_cast<double>(bytes) * kBitsPerByte * 1e9 / baud_;
  // One nanosecond late rather than early, so Allowance() at this time counts the byte.
  return start_ + std::chrono::nanoseconds(static_cast<long long>(std::ceil(ns)) + 1);
}

void WirePacer::Begin(Clock::time_point now) {
  if (!Paced() || !idle_) return;
  idle_ = false;
  // Restart the count from the end of the last byte, or from now if the wire
  // has been quiet since; either way no credit is carried over.
  start_ = std::max(now, ByteEnd(sent_));
  sent_ = 0;
}

std::size_t WirePacer::Allowance(Clock::time_point now) const {
  if (!Paced()) return std::numeric_limits<std::size_t>::max();
  if (idle_ || now <= start_) return 0;
  const double ns = static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count());
  const auto crossed = static_cast<std::size_t>(std::floor(ns * baud_ / (kBitsPerByte * 1e9)));
  return crossed > sent_ ? crossed - sent_ : 0;
}

void WirePacer::Consumed(std::size_t count) { sent_ += count; }

WirePacer::Clock::time_point WirePacer::NextByteTime() const { return ByteEnd(sent_ + 1); }

WirePacer::Clock::time_point WirePacer::NextGroupTime(std::size_t ready) const {
  return ByteEnd(sent_ + std::clamp<std::size_t>(ready, 1, groupBytes_));
}

}  // namespace corvane::target
