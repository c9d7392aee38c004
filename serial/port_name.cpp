// "COM n": the numbered port a name stands for, the one rule on every system.
#include "serial/port_name.h"

#include <cctype>

namespace corvane {

std::optional<int> ComPortNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "COM";
  // Refusing short names first keeps name[i] in range in the prefix loop.
  if (name.size() <= kPrefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != kPrefix[i]) return std::nullopt;
  }
  std::size_t i = kPrefix.size();
  while (i < name.size() && name[i] == ' ') ++i;
  if (i == name.size()) return std::nullopt;
  long n = 0;
  for (; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isdigit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
    // No system has that many ports; the limit keeps the arithmetic in range.
    if (n > 1000000) return std::nullopt;
  }
  if (n < 1) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace corvane
