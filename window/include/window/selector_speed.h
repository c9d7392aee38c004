// The Baud Rate selector's reading of its text.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <string_view>

namespace corvane {

// What the Baud Rate selector gives for a text that is no number.
inline constexpr int kDefaultSpeed = 9600;

// The selector's speed: the number every --baud reads, and 9600 for a text
// that is no number. A number no port takes (0) is tried all the same, and
// the port refuses it.
int SelectorSpeed(std::string_view text);

}  // namespace corvane
