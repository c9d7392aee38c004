#pragma once

#ifndef CORVANE_MAY_USE_PROTOCOL
#error "protocol/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <optional>
#include <string_view>

namespace corvane {

// The highest speed the command lines take, well above what any adapter does.
inline constexpr int kMaxSpeed = 100'000'000;
// What the Baud Rate selector gives for a text that is no number.
inline constexpr int kDefaultSpeed = 9600;

// The one reading of a speed in baud, wherever it is typed (the window's
// selector, corvane-flash --baud, corvane-target --baud): a decimal number,
// blanks and a plus sign before it allowed. Nothing for any other text.
std::optional<int> ParseSpeed(std::string_view text);

// A speed the command lines accept: from 1 to kMaxSpeed.
bool IsUsableSpeed(int baud);
// The command lines' speed: a number that is a usable speed, or nothing.
std::optional<int> ParseUsableSpeed(std::string_view text);

// The Baud Rate selector's speed: a text that is no number gives 9600. A
// number no port takes (0) is tried all the same, and the port refuses it.
int SelectorSpeed(std::string_view text);

}  // namespace corvane
