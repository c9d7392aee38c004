// A listed port in an operator's words, the same on every system.
#include <string>
#include <vector>

#include "serial/port_list.h"
#include "serial/port_name.h"

namespace corvane {

namespace {

// An empty part adds nothing, not even its separator, and the first part gets none, so callers can
// pass missing fields unchecked.
void Append(std::string& text, const std::string& part, const char* separator) {
  if (part.empty()) return;
  if (!text.empty()) text += separator;
  text += part;
}

}  // namespace

// The vendor id decides first: builtIn counts only for a port without one.
std::string PortKindText(const SerialPortInfo& port) {
  if (port.Usb()) {
    std::string text = "USB " + port.usbVendorId + ":" + port.usbProductId;
    Append(text, port.manufacturer, " ");
    Append(text, port.product, " ");
    // The comma comes even when manufacturer and product are both empty: "USB 0403:6001, serial
    // A50285BI".
    if (!port.serialNumber.empty()) text += ", serial " + port.serialNumber;
    return text;
  }
  return port.builtIn ? "built-in UART" : "";
}

std::string PortDescription(const SerialPortInfo& port) {
  std::string text;
  if (port.device != port.name) Append(text, port.device, ", ");
  // On Windows the name is "COMn" itself.
  if (port.com && !ComPortNumber(port.name)) {
    Append(text, "COM " + std::to_string(*port.com), ", ");
  }
  Append(text, PortKindText(port), ", ");
  return text;
}

// Keeps order and length, so index i here is the same port as ports[i].
std::vector<std::string> SerialPortNames(const std::vector<SerialPortInfo>& ports) {
  std::vector<std::string> names;
  names.reserve(ports.size());
  for (const SerialPortInfo& port : ports) names.push_back(port.name);
  return names;
}

}  // namespace corvane
