#include "serial/serial_errors.h"

#include "serial/serial_port.h"

namespace corvane {

const char* OwnErrorText(int code) {
  switch (code) {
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
    default:
      return nullptr;
  }
}

}  // namespace corvane
