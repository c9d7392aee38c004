// Two names of one device in one command: found by what the names lead to.
#include "cli/port_given_twice.h"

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

}  // namespace corvane::flash
