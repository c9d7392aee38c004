// SerialLink: what the handlers need of the one serial port, whichever port
// it is (the serial layer's, or a test's fake).
#pragma once

#ifndef CORVANE_MAY_USE_CONTROL
#error "control/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// What the program needs of its one serial port. The port object is shared by
// two threads without a lock held by the callers: the window thread connects,
// configures, closes and sends; the receive thread only reads (see
// serial/serial_port.h). Every operation reports through LastError(), which
// gives the result of the calling thread's own last operation, so a reader
// failing on a closed port never makes the window's open look failed.
class SerialLink {
 public:
  virtual ~SerialLink() = default;

  // Opens the named port exclusively; fails (non-zero result) if already open.
  virtual int Connect(const std::string& name) = 0;
  // Line settings; stopBits 0 means one stop bit. Fails on a closed port.
  virtual int Config(int baud, int bits, char parity, int stopBits, bool softFlow,
                     bool hardFlow) = 0;
  // Always leaves the port closed and LastError() at 0.
  virtual void CloseSocket() = 0;
  // Returns the number of bytes handed over; 0 with an error on a closed port.
  virtual int SendBuffer(const std::uint8_t* data, int length) = 0;
  // 0 after success.
  virtual int LastError() const = 0;
  // The system's reason for an error code, e.g. "Permission denied".
  virtual std::string ErrorText(int code) const = 0;
  // What helps beyond the reason when Connect(name) failed with code, a line
  // each, e.g. "COM 3 is /dev/ttyS2"; none by default.
  virtual std::vector<std::string> OpenAdvice(const std::string& name, int code) const {
    (void)name;
    (void)code;
    return {};
  }
};

}  // namespace corvane
