// What both backends of SerialPort share: the layer's own error texts, the
// checks of their arguments, and each thread's last error.
#include "serial/serial_errors.h"

#include "serial/serial_port.h"

namespace corvane {

// The texts are string literals, so callers never free them. SerialErrorText asks here first and
// turns to strerror_r on nullptr.
const char* OwnErrorText(int code) {
  switch (code) {
    case kSerialOk:
      return "OK";
    case kErrNotOpen:
      return "Port not open";
    case kErrAlreadyOpen:
      return "Port already open";
    case kErrNotSerialPort:
      return "Not a serial port";
    case kErrWriteTimeout:
      return "Write timed out";
    case kErrClosedWhileWaiting:
      return "Port closed while waiting";
    case kErrWokenUp:
      return "Wait interrupted";
    case kErrTimedOut:
      return "Timed out";
    case kErrSystemConsole:
      return "is the system console";
    default:
      return nullptr;
  }
}

bool ValidLineSettings(int baud, int bits, char parity, int stopBits) {
  // Parity letters must be upper case: 'n' is refused.
  const bool validParity = parity == 'N' || parity == 'E' || parity == 'O';
  // stopBits is a code, not a count: 0 and 2 pass, 1 does not.
  return baud > 0 && bits >= 5 && bits <= 8 && validParity && (stopBits == 0 || stopBits == 2);
}

bool ValidSendBuffer(const void* data, int length) {
  // A null pointer is fine with length 0; SendBuffer then writes nothing and reports success.
  return length >= 0 && (data != nullptr || length == 0);
}

int ThreadErrors::Set(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Success removes the thread's entry, so the map holds only threads whose latest result was an
  // error.
  if (code == kSerialOk) {
    errors_.erase(std::this_thread::get_id());
  } else {
    errors_[std::this_thread::get_id()] = code;
  }
  return code;
}

int ThreadErrors::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = errors_.find(std::this_thread::get_id());
  // No entry for the calling thread means success, including a thread that has never set a code.
  return it == errors_.end() ? kSerialOk : it->second;
}

}  // namespace corvane
