// What the port listings of all systems share (port_list_<system>.cpp).
// Private to serial/: tested through ListSerialPorts.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <vector>

#include "serial/port_list.h"

namespace corvane {

// Puts a listing in the order an operator reads it, by name, numbers by their
// value ("ttyUSB2" before "ttyUSB10", "COM9" before "COM17"), each name once.
void SortPortList(std::vector<SerialPortInfo>& ports);

}  // namespace corvane
