// One board is one port: the same port given twice is a usage error.
#include "cli/given_ports.h"

#include <algorithm>

#include "serial/port_name.h"

namespace corvane::flash {
namespace {

// What makes two port names the same port: "COM 1", "com1" and "COM  1" are
// one; any other name is a path, compared as written.
std::string PortKey(const std::string& name) {
  if (const auto number = ComPortNumber(name)) return "COM " + std::to_string(*number);
  return name;
}

}  // namespace

std::string GivenPortsProblem(const std::vector<std::string>& ports) {
  std::vector<std::string> keys;
  for (const std::string& port : ports) {
    const std::string key = PortKey(port);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
      return "the port " + port + " is given twice";
    }
    keys.push_back(key);
  }
  return "";
}

}  // namespace corvane::flash
