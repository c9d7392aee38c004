// WakeList: what one interrupt wakes when several sessions run.
#include "cli/wake_list.h"

#include <algorithm>

namespace corvane::flash {

void WakeList::Add(SerialPort& port) {
  std::lock_guard<std::mutex> lock(mutex_);
  ports_.push_back(&port);
}

void WakeList::Remove(SerialPort& port) {
  std::lock_guard<std::mutex> lock(mutex_);
  ports_.erase(std::remove(ports_.begin(), ports_.end(), &port), ports_.end());
}

void WakeList::SetOther(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  other_ = std::move(wake);
}

// Waking does not block: a port's wake-up is a write to its own descriptor.
void WakeList::WakeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (SerialPort* port : ports_) port->WakeReader();
  if (other_) other_();
}

}  // namespace corvane::flash
