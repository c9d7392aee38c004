/*
 * Parses speed text through one strict reader, then either limits the result to 1..kMaxSpeed or
 * substitutes a default.
 */
#include "protocol/line_speed.h"

#include <charconv>

namespace corvane {

std::optional<int> ParseSpeed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // std::from_chars accepts a minus sign itself, so this digit test is what refuses "-5" and
  // "+-5".
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow sets ec; "9600x" stops early at the x.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool IsUsableSpeed(int baud) { return baud >= 1 && baud <= kMaxSpeed; }

std::optional<int> ParseUsableSpeed(std::string_view text) {
  const std::optional<int> speed = ParseSpeed(text);
  if (speed && IsUsableSpeed(*speed)) return speed;
  return std::nullopt;
}

int SelectorSpeed(std::string_view text) { return ParseSpeed(text).value_or(kDefaultSpeed); }

}  // namespace corvane
