// The command lines' value readers and the words they refuse a value with.
#include "cmdline/value_readers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "cmdline/usage_error.h"

namespace corvane::cmdline {

void Refuse(const std::string& option, const std::string& what, const std::string& text) {
  throw UsageError(option + " expects " + what + ", got \"" + text + "\"");
}

std::optional<int> ParseSpeed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int> ReadSpeed(std::string_view text) {
  const std::optional<int> speed = ParseSpeed(text);
  if (speed && *speed >= 1 && *speed <= kMaxSpeed) return speed;
  return std::nullopt;
}

int SpeedValue(const std::string& option, const std::string& text) {
  if (const std::optional<int> speed = ReadSpeed(text)) return *speed;
  Refuse(option, "a speed in baud, a whole number from 1 to " + std::to_string(kMaxSpeed), text);
}

std::optional<double> ReadSeconds(std::string_view text, double max) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string whole(text);
  char* end = nullptr;
  const double value = std::strtod(whole.c_str(), &end);
  if (end != whole.c_str() + whole.size() || !std::isfinite(value) || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<int> ReadCount(std::string_view text, int max) {
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<int> ReadHexWord(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 4 || text.front() == '+' || text.front() == '-') {
    return std::nullopt;
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> ReadHexDigits(std::string_view text, std::size_t digits) {
  if (text.size() != digits) return std::nullopt;
  std::string upper;
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return upper;
}

std::optional<std::vector<std::string>> ReadNameList(std::string_view text, char separator) {
  std::vector<std::string> names;
  for (;;) {
    const std::size_t end = text.find(separator);
    std::string_view name = text.substr(0, end);
    const std::size_t first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    names.emplace_back(name);
    if (end == std::string_view::npos) return names;
    text.remove_prefix(end + 1);
  }
}

std::optional<std::pair<std::string_view, std::string_view>> ReadPair(std::string_view text,
                                                                      char separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, at), text.substr(at + 1)};
}

}  // namespace corvane::cmdline
