#include "serial/port_list.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#endif

namespace corvane {

namespace {

// "ttyUSB2" before "ttyUSB10", "COM9" before "COM17".
bool NaturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      std::string_view na = a.substr(i, ie - i), nb = b.substr(j, je - j);
      while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
      while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

// The first COM items of the port selector; ports they name are not listed twice.
constexpr int kComItems = 16;

}  // namespace

#ifdef _WIN32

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
  std::sort(ports.begin(), ports.end(), NaturalLess);
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

#else

namespace {

namespace fs = std::filesystem;

// A folder's entries; none if it cannot be read. Errors never throw: a tree
// changing while it is listed (an adapter pulled out) only shortens the list.
std::vector<fs::path> Entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  return entries;
}

// ttyS0..ttyS15 are "COM 1".."COM 16".
bool NamedByComItem(const std::string& name) {
  if (name.rfind("ttyS", 0) != 0 || name.size() == 4 || name.size() > 6) return false;
  if (!std::all_of(name.begin() + 4, name.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    return false;
  }
  return std::stoi(name.substr(4)) < kComItems;
}

// The first word of a /sys attribute, or empty.
std::string Attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string word;
  in >> word;
  return word;
}

// serial8250 registers placeholders for ports it never found: their type is
// 0 (unknown), or without a type attribute their I/O port is 0.
bool RealUart(const fs::path& ttyDir) {
  std::error_code ec;
  if (fs::exists(ttyDir / "type", ec)) {
    const std::string type = Attribute(ttyDir / "type");
    return !type.empty() && type != "0";
  }
  if (fs::exists(ttyDir / "port", ec)) {
    const std::string port = Attribute(ttyDir / "port");
    return !port.empty() && std::strtoul(port.c_str(), nullptr, 0) != 0;
  }
  return true;
}

bool PortDriverName(const std::string& name) {
  return name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
}

}  // namespace

std::vector<std::string> ListSerialPorts(const std::string& sysRoot, const std::string& devRoot) {
  std::error_code ec;
  std::set<std::string> names;  // device names under devRoot
  const fs::path classTty = fs::path(sysRoot) / "class" / "tty";
  for (const auto& entry : Entries(classTty)) {
    const std::string name = entry.filename().string();
    // Virtual terminals, consoles and pseudo-terminals have no device behind them.
    if (!fs::exists(entry / "device", ec)) continue;
    if (name.rfind("ttyS", 0) == 0 && !RealUart(entry)) continue;
    names.insert(name);
  }
  for (const auto& entry : Entries(devRoot)) {
    const std::string name = entry.filename().string();
    if (PortDriverName(name)) names.insert(name);
  }

  // Only what is really there in /dev, by its canonical path.
  std::map<fs::path, std::string> devices;
  for (const auto& name : names) {
    if (NamedByComItem(name)) continue;
    const fs::path path = fs::path(devRoot) / name;
    const fs::path real = fs::canonical(path, ec);
    if (ec) continue;
    devices.emplace(real, path.string());
  }

  std::vector<std::string> ports;
  std::set<fs::path> replaced;
  for (const auto& link : Entries(fs::path(devRoot) / "serial" / "by-id")) {
    const fs::path real = fs::canonical(link, ec);
    if (ec || devices.count(real) == 0) continue;
    ports.push_back(link.string());
    replaced.insert(real);
  }
  for (const auto& [real, path] : devices) {
    if (replaced.count(real) == 0) ports.push_back(path);
  }
  std::sort(ports.begin(), ports.end(), NaturalLess);
  return ports;
}

std::vector<std::string> ListSerialPorts() { return ListSerialPorts("/sys", "/dev"); }

#endif

}  // namespace corvane
