// The ports Linux has: the ttys /sys lists with a device behind them, the USB
// serial names in /dev, the stable /dev/serial/by-id names for them, and what
// /sys says each one is.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// "COM n" opens ttyS(n-1).
std::optional<int> ComNumberOf(const std::string& name) {
  if (name.rfind("ttyS", 0) != 0 || name.size() > 10 || !AllDigits(name.substr(4))) {
    return std::nullopt;
  }
  return std::stoi(name.substr(4)) + 1;
}

// A /sys attribute's text less the newline and blanks around it, or empty.
// Bounded: an attribute is a line, never a stream.
std::string Attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  if (line.size() > 256) line.resize(256);
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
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

// The ttys the kernel writes its console to: never a target.
std::set<std::string> ActiveConsoles(const fs::path& sysRoot) {
  std::ifstream in(sysRoot / "class" / "tty" / "console" / "active");
  std::set<std::string> names;
  for (std::string name; names.size() < 16 && in >> name;) names.insert(name);
  return names;
}

// The USB device a tty's device hangs from, as udev finds it: the first
// folder above it, within sysRoot, with an idVendor.
std::optional<fs::path> UsbDeviceAbove(const fs::path& device, const fs::path& sysRoot) {
  std::error_code ec;
  const fs::path root = fs::canonical(sysRoot, ec);
  if (ec) return std::nullopt;
  fs::path at = fs::canonical(device, ec);
  if (ec) return std::nullopt;
  const auto within = [&root](const fs::path& p) {
    const auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return r == root.end() && q != p.end();
  };
  for (; within(at); at = at.parent_path()) {
    if (fs::exists(at / "idVendor", ec)) return at;
  }
  return std::nullopt;
}

// What /sys says the tty at ttyDir is, for a tty with a device behind it.
void ReadDetails(const fs::path& ttyDir, const fs::path& sysRoot, SerialPortInfo& port) {
  const auto usb = UsbDeviceAbove(ttyDir / "device", sysRoot);
  if (!usb) {
    port.builtIn = true;
    return;
  }
  port.usbVendorId = Attribute(*usb / "idVendor");
  port.usbProductId = Attribute(*usb / "idProduct");
  port.serialNumber = Attribute(*usb / "serial");
  port.manufacturer = Attribute(*usb / "manufacturer");
  port.product = Attribute(*usb / "product");
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const std::string& sysRoot,
                                            const std::string& devRoot) {
  std::error_code ec;
  const std::set<std::string> consoles = ActiveConsoles(sysRoot);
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
  std::map<fs::path, SerialPortInfo> devices;
  for (const auto& name : names) {
    if (consoles.count(name) != 0) continue;
    const fs::path path = fs::path(devRoot) / name;
    const fs::path real = fs::canonical(path, ec);
    if (ec) continue;
    SerialPortInfo port;
    port.name = path.string();
    port.device = port.name;
    port.com = ComNumberOf(name);
    if (fs::exists(classTty / name / "device", ec)) ReadDetails(classTty / name, sysRoot, port);
    devices.emplace(real, port);
  }

  std::vector<SerialPortInfo> ports;
  std::set<fs::path> replaced;
  for (const auto& link : Entries(fs::path(devRoot) / "serial" / "by-id")) {
    const fs::path real = fs::canonical(link, ec);
    const auto found = ec ? devices.end() : devices.find(real);
    if (found == devices.end()) continue;
    SerialPortInfo port = found->second;
    port.name = link.string();
    ports.push_back(port);
    replaced.insert(real);
  }
  for (const auto& [real, port] : devices) {
    if (replaced.count(real) == 0) ports.push_back(port);
  }
  SortPortList(ports);
  return ports;
}

std::vector<SerialPortInfo> ListSerialPorts() { return ListSerialPorts("/sys", "/dev"); }

}  // namespace corvane
