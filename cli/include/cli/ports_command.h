// corvane-flash ports: the serial ports present, for an operator and a script.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdio>
#include <vector>

#include "cli/flash_options.h"
#include "serial/port_list.h"

namespace corvane::flash {

// Writes the ports to out: a name a line (what --port takes), with --verbose
// what each is beside it, or with --json one object (PortsJson). Pictures
// the control characters a device may put in its descriptors when out is a
// terminal. No port at all is said on err, and is no failure: the exit
// status is 0 either way.
int ListPorts(const FlashOptions& options, const std::vector<SerialPortInfo>& ports, std::FILE* out,
              bool outIsTerminal, std::FILE* err);

}  // namespace corvane::flash
