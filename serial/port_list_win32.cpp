// The ports Windows knows: the registry's SERIALCOMM values, which the serial
// drivers fill in as ports come and go, and what SetupAPI says each one is.
#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "port_list_order.h"
#include "serial/port_list.h"
#include "serial/port_name.h"

namespace corvane {

namespace {

// The device setup class "Ports (COM & LPT)".
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

std::string Upper(std::string text) {
  // The cast matters: toupper is undefined for a negative char, which a non-ASCII byte can be.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The four hex digits after key ("VID_") in text, or empty.
std::string HexAfter(const std::string& upper, const char* key) {
  // The search is case-sensitive, so the caller passes text that has already been through Upper.
  const auto at = upper.find(key);
  if (at == std::string::npos) return "";
  const std::string digits = upper.substr(at + std::char_traits<char>::length(key), 4);
  // Near the end of the text substr returns fewer than four characters, and that counts as no id
  // rather than a short one.
  if (digits.size() != 4 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    return "";
  }
  // Lower case is how Linux writes idVendor in /sys, so "VID_12AB" gives "12ab" and ids read alike
  // on both systems.
  std::string lower = digits;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The parts of an instance id between its backslashes.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  // Empty parts are kept, and text without a separator comes back as one part. The result
  // therefore has at least one element, which lets ReadDeviceIds call front() unchecked.
  for (std::size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1) {
    parts.push_back(text.substr(from, at - from));
  }
  parts.push_back(text.substr(from));
  return parts;
}

std::vector<SerialPortInfo> RegistryPorts() {
  std::vector<SerialPortInfo> ports;
  HKEY key = nullptr;
  // Without this key the listing is empty, and ListSerialPorts then leaves SetupAPI alone.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    // Both sizes go in as capacity and come out as length, so they are set afresh for each value.
    DWORD nameSize = sizeof name;
    char data[256];
    // A registry string may be stored without its terminator. Holding back one byte means at most
    // 255 come back, so writing the terminator at data[dataSize] stays inside the buffer.
    DWORD dataSize = sizeof data - 1;
    DWORD type = 0;
    const LONG r = RegEnumValueA(key, index, name, &nameSize, nullptr, &type,
                                 reinterpret_cast<BYTE*>(data), &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataSize] = '\0';
    SerialPortInfo port;
    port.name = data;
    port.device = port.name;
    port.com = ComPortNumber(port.name);
    ports.push_back(port);
  }
  RegCloseKey(key);
  return ports;
}

// A device's string property, the first of a list; empty when it has none.
std::string Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  // The zeroed buffer, offered two bytes short, ends in a terminator even if the stored value has
  // none. Building the string stops at the first one, which is what picks the first entry of a
  // REG_MULTI_SZ.
  char text[512] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type,
                                         reinterpret_cast<BYTE*>(text), sizeof text - 2, nullptr) ||
      (type != REG_SZ && type != REG_MULTI_SZ)) {
    return "";
  }
  return text;
}

std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  // This call reports failure as INVALID_HANDLE_VALUE, not as a null key.
  if (key == INVALID_HANDLE_VALUE) return "";
  char name[256] = {};
  DWORD size = sizeof name - 1;
  DWORD type = 0;
  const LONG r =
      RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS && type == REG_SZ ? std::string(name) : std::string();
}

// What SetupAPI says of the present ports, by their "COMn" names. Wine's
// SetupAPI may know none of them: the registry's list stands on its own.
std::map<std::string, SerialPortInfo> SetupApiPorts() {
  std::map<std::string, SerialPortInfo> found;
  HDEVINFO set = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return found;
  SP_DEVINFO_DATA device{};
  // SetupDiEnumDeviceInfo fails unless cbSize is set beforehand.
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    const std::string name = PortNameOf(set, device);
    if (name.empty()) continue;
    char instance[512] = {};
    // Without an instance id the hardware id can still give the USB ids; only the serial number
    // stays empty.
    if (!SetupDiGetDeviceInstanceIdA(set, &device, instance, sizeof instance, nullptr)) {
      instance[0] = '\0';
    }
    SerialPortInfo port;
    ReadDeviceIds(Property(set, device, SPDRP_HARDWAREID), instance, port);
    if (port.Usb()) {
      port.manufacturer = Property(set, device, SPDRP_MFG);
      port.product = Property(set, device, SPDRP_DEVICEDESC);
    }
    // The key is upper case because ListSerialPorts looks names up through Upper. The class also
    // covers parallel ports; an entry whose name the registry list lacks is simply not looked up.
    found[Upper(name)] = port;
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

}  // namespace

void ReadDeviceIds(const std::string& hardwareId, const std::string& instanceId,
                   SerialPortInfo& port) {
  const std::string hardware = Upper(hardwareId);
  const std::string instance = Upper(instanceId);
  // These are the Plug and Play ids of standard PC COM ports. Such a port is marked built in and
  // gets no USB fields.
  if (hardware.find("PNP0501") != std::string::npos ||
      hardware.find("PNP0500") != std::string::npos) {
    port.builtIn = true;
    return;
  }
  // The hardware id is tried first, the instance id only if that gave nothing. Vendor and product
  // count only as a pair: if one is missing both are cleared, so ids from the two sources are
  // never mixed.
  for (const std::string* ids : {&hardware, &instance}) {
    if (!port.usbVendorId.empty()) break;
    port.usbVendorId = HexAfter(*ids, "VID_");
    port.usbProductId = HexAfter(*ids, "PID_");
    if (port.usbVendorId.empty() || port.usbProductId.empty()) {
      port.usbVendorId.clear();
      port.usbProductId.clear();
    }
  }
  if (port.usbVendorId.empty()) return;
  // The original text is split, not the upper-case copy, so the serial number keeps its case.
  const std::vector<std::string> parts = Split(instanceId, '\\');
  if (Upper(parts.front()) == "FTDIBUS" && parts.size() >= 2) {
    // The serial number is the third field here: "FTDIBUS\VID_12AB+PID_34CD+xy12\0000" gives
    // "xy12".
    const std::vector<std::string> fields = Split(parts[1], '+');
    if (fields.size() >= 3) port.serialNumber = fields[2];
  } else if (Upper(parts.front()) == "USB" && parts.size() >= 3) {
    // Windows makes up an id with '&' in it for a device without a serial number.
    if (parts[2].find('&') == std::string::npos) port.serialNumber = parts[2];
  }
}

std::vector<SerialPortInfo> ListSerialPorts() {
  std::vector<SerialPortInfo> ports = RegistryPorts();
  if (!ports.empty()) {
    const std::map<std::string, SerialPortInfo> details = SetupApiPorts();
    for (SerialPortInfo& port : ports) {
      // A port SetupAPI does not know stays in the list with its registry name alone.
      const auto found = details.find(Upper(port.name));
      if (found == details.end()) continue;
      const SerialPortInfo& d = found->second;
      // Fields are copied one by one because SetupApiPorts leaves name, device and com unset;
      // assigning the whole struct would wipe the registry's values.
      port.builtIn = d.builtIn;
      port.usbVendorId = d.usbVendorId;
      port.usbProductId = d.usbProductId;
      port.serialNumber = d.serialNumber;
      port.manufacturer = d.manufacturer;
      port.product = d.product;
    }
  }
  SortPortList(ports);
  return ports;
}

}  // namespace corvane
