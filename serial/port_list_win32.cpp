// The ports Windows knows: the registry's SERIALCOMM values, which the serial
// drivers fill in as ports come and go.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "port_list_order.h"
#include "serial/port_list.h"

namespace corvane {

std::vector<std::string> ListSerialPorts() {
  std::vector<std::string> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD nameSize = sizeof name;
    char data[256];
    DWORD dataSize = sizeof data - 1;
    DWORD type = 0;
    const LONG r = RegEnumValueA(key, index, name, &nameSize, nullptr, &type,
                                 reinterpret_cast<BYTE*>(data), &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataSize] = '\0';
    const std::string port(data);
    // "COMn": the selector's own items cover n up to 16.
    if (port.size() > 3 && port.compare(0, 3, "COM") == 0 &&
        std::all_of(port.begin() + 3, port.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
      if (std::stoi(port.substr(3)) <= kComItems) continue;
    }
    ports.push_back(port);
  }
  RegCloseKey(key);
  SortPortList(ports);
  return ports;
}

}  // namespace corvane
