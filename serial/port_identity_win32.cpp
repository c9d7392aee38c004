// A port name's device on Windows: "COM n" is the device, however it is
// written; what a port is, only opening it tells.
#include "serial/port_identity.h"
#include "serial/port_name.h"

namespace corvane {

PortIdentity IdentifyPort(const std::string& name, const std::string&) {
  PortIdentity identity;
  if (const auto n = ComPortNumber(name)) identity.device = "COM" + std::to_string(*n);
  return identity;
}

}  // namespace corvane
