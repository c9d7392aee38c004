// The serial ports present, what the system says each one is, and how an
// operator reads it.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The window's port selector names the first serial ports "COM 1".."COM 16"
// as fixed items, before the ports listed.
inline constexpr int kComItems = 16;

// One serial port present, and what the system says it is.
struct SerialPortInfo {
  // What an operator types: on Linux the stable /dev/serial/by-id name where
  // there is one, otherwise the device path; on Windows "COMn".
  std::string name;
  // The device itself: /dev/ttyUSB0 behind a by-id name; else the name again.
  std::string device;
  // n when "COM n" opens this port (the window's fixed items name the first
  // kComItems).
  std::optional<int> com;
  // A UART of the machine itself (a 16550A, a system-on-chip's own), not an
  // adapter on USB.
  bool builtIn = false;
  // An adapter on USB: its descriptors as the system read them, each empty
  // when not said. The ids are four hex digits.
  std::string usbVendorId;
  std::string usbProductId;
  std::string serialNumber;
  std::string manufacturer;
  std::string product;

  bool Usb() const { return !usbVendorId.empty(); }
  bool operator==(const SerialPortInfo&) const = default;
};

// What the port is, in words: "USB 0403:6001 FTDI FT232R USB UART, serial
// A50285BI", "built-in UART", or empty when the system says nothing.
std::string PortKindText(const SerialPortInfo& port);
// What an operator reads beside the name: the device where the name is
// another's, the "COM n" item that opens it, and what it is, e.g.
// "/dev/ttyS0, COM 1, built-in UART"; empty when there is nothing to add.
std::string PortDescription(const SerialPortInfo& port);

// The serial ports present on this machine, all of them, in the order an
// operator reads them (numbers by their value). The system console is left
// out: it is never a target. One file per system makes the list
// (port_list_<system>.cpp): a system without one does not build, rather
// than list nothing.
std::vector<SerialPortInfo> ListSerialPorts();
// The names alone, of the same list.
std::vector<std::string> SerialPortNames(const std::vector<SerialPortInfo>& ports);

#ifdef __linux__
// The same from the given /sys and /dev (for tests): every tty in
// sysRoot/class/tty with a real device behind it (a `device` link; for ttyS*
// also a UART the driver found, not one of serial8250's placeholders), and
// devRoot's ttyUSB* and ttyACM*; a devRoot/serial/by-id link replaces the
// device it points to. Left out: pseudo-terminals and the ttys
// sysRoot/class/tty/console/active names. USB descriptors come from the USB
// device above the tty's `device` in sysRoot, as udev reads them.
std::vector<SerialPortInfo> ListSerialPorts(const std::string& sysRoot, const std::string& devRoot);
#endif

#ifdef _WIN32
// What a device's SetupAPI strings say of it, for the Windows listing (and its
// tests): the hardware id "USB\VID_0403&PID_6001&REV_0600" gives the ids, an
// instance id "USB\VID_0403&PID_6001\A50285BI" its serial number (FTDI's own
// bus gives both in one, "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000", the
// serial number there with the channel's letter after it, kept as it is), and
// "ACPI\PNP0501" (a 16550) marks a built-in UART.
void ReadDeviceIds(const std::string& hardwareId, const std::string& instanceId,
                   SerialPortInfo& port);
#endif

}  // namespace corvane
