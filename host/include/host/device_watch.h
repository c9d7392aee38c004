// DeviceWatch: the serial devices as they come and go, told by the system, so
// that a station programs each board as it is plugged in.
#pragma once

#ifndef CORVANE_MAY_USE_HOST
#error "host/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The serial devices as they come and go, told by the system rather than
// looked for: the entries of a folder (Linux: inotify), or the serial ports
// the system lists (Windows: the registry's SERIALCOMM values). While nothing
// changes, a wait sleeps in the kernel.
class DeviceWatch {
 public:
  struct Change {
    bool appeared = false;  // false: gone
    std::string port;       // as a program opens it: the path in the folder, or "COM3"
    // The device the name leads to (IdentifyPort): the same for every name
    // of one device, so that a second name is known for what it is.
    std::string device;
    // Why the name is no serial port, in the system's words ("Not a serial
    // port"); empty for a port. Such a name is told of too, so that the
    // operator can be told why it is left alone.
    std::string notPort;
  };

  virtual ~DeviceWatch() = default;
  // Waits until devices have come or gone, at most within (none: without
  // limit), or until Wake(). The first call reports the devices already
  // there. Of the changes returned together, every one gone comes before
  // every one appeared: a device number freed by one adapter may be taken by
  // the next. In a folder, a name that went and came back, however quickly,
  // is reported gone and then appeared, while one whose entry only changed
  // its attributes (udev refreshing a link, a chmod) is not reported; the
  // registry tells only that its values changed, so a COM port that goes and
  // comes back before they are read again is not seen to have gone. Empty:
  // woken, or the time has passed.
  virtual std::vector<Change> Wait(std::optional<std::chrono::milliseconds> within) = 0;
  // From any thread: the wait in progress, or else the next one, returns at once.
  virtual void Wake() = 0;
};

struct DeviceWatchStart {
  std::unique_ptr<DeviceWatch> watch;  // null when it could not be set up
  std::string error;                   // why not, in the system's words
};

// Every entry that appears in the folder: a serial device (a symbolic link
// to one, or its node), or something else (its notPort says why it is no
// port). Names that start with a dot are left out (udev makes each link
// under such a name first, then renames it), and so are links to nothing. A
// folder that does not exist yet is waited for, and one that goes is waited
// for again.
DeviceWatchStart WatchFolder(const std::string& folder);
// The system's own list of serial ports: on Linux the folder
// /dev/serial/by-id, on Windows the COM ports in the registry.
DeviceWatchStart WatchSystemPorts();
// What WatchSystemPorts watches, in the operator's words.
std::string SystemPortsWatched();
// The folder WatchSystemPorts watches; none where the system lists its
// ports elsewhere (the registry).
std::optional<std::string> SystemPortsFolder();

}  // namespace corvane
