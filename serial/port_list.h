#pragma once

#include <string>
#include <vector>

namespace corvane {

// The serial ports present on this machine, by the names an operator types:
// on Linux stable /dev/serial/by-id names where they exist, otherwise the
// device paths; on Windows "COM n". The window's port list and corvane-flash
// both show this list.
std::vector<std::string> ListSerialPorts();

}  // namespace corvane
