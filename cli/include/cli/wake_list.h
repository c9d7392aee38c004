// WakeList: what one interrupt wakes when several sessions run.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <functional>
#include <mutex>
#include <vector>

#include "serial/serial_port.h"

namespace corvane::flash {

// What one interrupt must wake when several sessions run: the port of each
// (its reader then sees the interrupt at once), and whatever else waits,
// such as a station's device watch. A session added after the interrupt has
// seen it set before its first wait.
class WakeList {
 public:
  void Add(SerialPort& port);
  void Remove(SerialPort& port);
  void SetOther(std::function<void()> wake);
  // From the interrupt's thread.
  void WakeAll();

 private:
  std::mutex mutex_;
  std::vector<SerialPort*> ports_;
  std::function<void()> other_;
};

}  // namespace corvane::flash
