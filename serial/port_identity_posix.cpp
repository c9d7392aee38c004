// A port name's device on POSIX: the device number behind its links, judged
// by the same rule as the open.
#include <sys/stat.h>

#include "serial/port_identity.h"
#include "tty_system.h"

namespace corvane {

PortIdentity IdentifyPort(const std::string& name, const std::string& deviceFolder) {
  const std::string path = DevicePathForPortName(name, deviceFolder);
  PortIdentity identity;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
    identity.device = "character device " + std::to_string(st.st_rdev);
  }
  identity.refusal = tty_system::CheckDevicePath(path, "/sys");
  if (identity.refusal != 0) identity.reason = SerialErrorText(identity.refusal);
  return identity;
}

}  // namespace corvane
