#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <string>
#include <vector>

namespace corvane {

// The serial ports present on this machine, by the names an operator types:
// on Linux stable /dev/serial/by-id names where they exist, otherwise the
// device paths; on Windows "COM n". The window's port list and corvane-flash
// both show this list. One file per system makes it (port_list_<system>.cpp):
// a system without one does not build, rather than list nothing.
std::vector<std::string> ListSerialPorts();

#ifdef __linux__
// The same from the given /sys and /dev (for tests): every tty in
// sysRoot/class/tty with a real device behind it (a `device` link; for ttyS*
// also a UART the driver found, not one of serial8250's placeholders), and
// devRoot's ttyUSB* and ttyACM*; a devRoot/serial/by-id link replaces the
// device it points to. Left out: ttyS0..ttyS15, which "COM 1".."COM 16"
// already name, and pseudo-terminals. Sorted, numbers by their value.
std::vector<std::string> ListSerialPorts(const std::string& sysRoot, const std::string& devRoot);
#endif

}  // namespace corvane
