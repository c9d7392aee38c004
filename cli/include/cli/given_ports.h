// The checks of the ports a command line gives that need all of them read:
// they run once the options are parsed, before any port is touched.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <optional>
#include <string>
#include <vector>

namespace corvane::flash {

// The first of ports that leads to the same device as one before it (two
// links to one adapter, a link and its device, "COM 1" and /dev/ttyS0), or
// the same name again ("COM 1" and "com1" are one); nothing when each is a
// device of its own. A name that leads to no device is only itself.
std::optional<std::string> PortGivenTwice(const std::vector<std::string>& ports);

// The usage error for ports given in an order that cannot run (a port given
// twice, "COM 1" and "com1" alike), or "".
std::string GivenPortsProblem(const std::vector<std::string>& ports);

}  // namespace corvane::flash
