// The readers of the values that the command lines take (speeds, seconds,
// counts, hex words, words from a list): one reading of each, for every program.
#pragma once

#ifndef CORVANE_MAY_USE_CMDLINE
#error "cmdline/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::cmdline {

// The highest speed the command lines take, well above what any adapter does.
inline constexpr int kMaxSpeed = 100'000'000;
// A day is longer than anything anyone waits for, and keeps a deadline's sum
// with the clock's now far from overflowing.
inline constexpr double kMaxSeconds = 86'400;

// The one reading of a number of baud, wherever it is typed (the window's
// Baud Rate, every --baud): a decimal number, blanks and a plus sign before it
// allowed. Nothing for any other text.
std::optional<int> ParseSpeed(std::string_view text);
// A speed the command lines take: a number from 1 to kMaxSpeed.
std::optional<int> ReadSpeed(std::string_view text);
// ReadSpeed, or the usage error every program gives for a bad speed.
int SpeedValue(const std::string& option, const std::string& text);

// Whole or decimal seconds from 0 to max, e.g. 30 or 0.25 (no sign, no exponent).
std::optional<double> ReadSeconds(std::string_view text, double max = kMaxSeconds);
// A decimal count from 1 to max, without a sign.
std::optional<int> ReadCount(std::string_view text, int max);
// One to four hex digits, with or without a leading 0x.
std::optional<int> ReadHexWord(std::string_view text);
// Exactly `digits` hex digits, in capitals.
std::optional<std::string> ReadHexDigits(std::string_view text, std::size_t digits);
// Names separated by separator, blanks and tabs around each dropped; nothing
// when one of them is empty ("a,,b", "a,").
std::optional<std::vector<std::string>> ReadNameList(std::string_view text, char separator);
// "K:V" cut at its first separator.
std::optional<std::pair<std::string_view, std::string_view>> ReadPair(std::string_view text,
                                                                      char separator);

// A value that is one of a few words, e.g. all, program or data.
template <class T>
struct Word {
  std::string_view word;
  T value;
};

template <class T, std::size_t N>
std::optional<T> ReadWord(std::string_view text, const Word<T> (&words)[N]) {
  for (const Word<T>& w : words) {
    if (text == w.word) return w.value;
  }
  return std::nullopt;
}

// "all, program or data"; with bar set, "all|program|data".
template <class T, std::size_t N>
std::string WordChoices(const Word<T> (&words)[N], bool bar = false) {
  std::string text;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) text += bar ? "|" : (i + 1 == N ? " or " : ", ");
    text += words[i].word;
  }
  return text;
}

// ReadWord, or "OPTION expects all, program or data, got "TEXT"".
template <class T, std::size_t N>
T WordValue(const std::string& option, const std::string& text, const Word<T> (&words)[N]);

}  // namespace corvane::cmdline

#include "cmdline/usage_error.h"

template <class T, std::size_t N>
T corvane::cmdline::WordValue(const std::string& option, const std::string& text,
                              const Word<T> (&words)[N]) {
  if (const std::optional<T> value = ReadWord(text, words)) return *value;
  Refuse(option, WordChoices(words), text);
}
