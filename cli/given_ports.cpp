// One board is one device: a port given twice, under the same name or under
// two names of one device, is a usage error.
#include "cli/given_ports.h"

#include <set>

#include "serial/port_identity.h"
#include "serial/port_name.h"

namespace corvane::flash {

std::optional<std::string> PortGivenTwice(const std::vector<std::string>& ports) {
  std::set<std::string> seen;
  for (const std::string& port : ports) {
    std::string key = IdentifyPort(port).device;
    if (key.empty()) {
      const auto number = ComPortNumber(port);
      key = "name " + (number ? "COM " + std::to_string(*number) : port);
    }
    if (!seen.insert(key).second) return port;
  }
  return std::nullopt;
}

std::string GivenPortsProblem(const std::vector<std::string>& ports) {
  // Two sessions on one device would fight over one board.
  if (const std::optional<std::string> twice = PortGivenTwice(ports)) {
    return "the port " + *twice + " is given twice";
  }
  return "";
}

}  // namespace corvane::flash
