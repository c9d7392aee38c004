// The checks of the ports a command line gives that need all of them read:
// they run once the options are parsed, before any port is touched.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <string>
#include <vector>

namespace corvane::flash {

// The usage error for ports given in an order that cannot run (a port given
// twice, "COM 1" and "com1" alike), or "".
std::string GivenPortsProblem(const std::vector<std::string>& ports);

}  // namespace corvane::flash
