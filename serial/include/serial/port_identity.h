// What a port name leads to, found without opening anything: the device, so
// that two names of one device are known as one, and whether it is a port.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <string>

#include "serial/serial_port.h"

namespace corvane {

struct PortIdentity {
  // The same for every name of one device, whatever the name: on POSIX the
  // number of the character device the name leads to (links followed), on
  // Windows "COMn". Empty when the name leads to no such device.
  std::string device;
  // 0 when SerialPort::Connect would go on to open the device; else what it
  // would refuse it with (kErrNotSerialPort, EISDIR for a folder, stat's
  // errno), and that error's text.
  int refusal = 0;
  std::string reason;
};

// Judged as SerialPort::Connect judges a name before it opens it; "COM n"
// names the port Connect would open (deviceFolder is for tests).
PortIdentity IdentifyPort(const std::string& name, const std::string& deviceFolder = kDeviceFolder);

}  // namespace corvane
