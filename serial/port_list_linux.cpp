// The ports Linux has: the ttys /sys lists with a device behind them, the USB
// serial names in /dev, and the stable /dev/serial/by-id names for them.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "port_list_order.h"
#include "serial/port_list.h"

namespace corvane {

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
  SortPortList(ports);
  return ports;
}

std::vector<std::string> ListSerialPorts() { return ListSerialPorts("/sys", "/dev"); }

}  // namespace corvane
