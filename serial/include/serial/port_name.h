// "COM n": the numbered port a name stands for, the one rule on every system.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <optional>
#include <string_view>

namespace corvane {

// n for a port name "COM n": "COM" in any case, then optional blanks, then a
// decimal number of at least 1 and nothing after it. Anything else is not a
// numbered port (and is opened as a device path by the backends).
std::optional<int> ComPortNumber(std::string_view name);

}  // namespace corvane
