#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace corvane::testing {

// Generous: reached only when something is wrong.
inline constexpr std::chrono::seconds kDeadline{10};

// Waits for a condition with a deadline that only a failure reaches.
inline bool WaitFor(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace corvane::testing
