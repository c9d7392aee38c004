// What the port listings of all systems share (port_list_<system>.cpp).
// Private to serial/: tested through ListSerialPorts.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <string>
#include <vector>

namespace corvane {

// The first COM items of the port selector, "COM 1".."COM 16": a listing
// leaves out the ports they already name.
inline constexpr int kComItems = 16;

// Puts a listing in the order an operator reads it, numbers by their value
// ("ttyUSB2" before "ttyUSB10", "COM9" before "COM17"), once each.
void SortPortList(std::vector<std::string>& ports);

}  // namespace corvane
