#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::testing {

// The target's end of a line to the SerialPort under test, written on each
// system's plain calls so that it shares no code with the port: a pty master
// on POSIX, the other COM port of a wired pair on Windows.
class SerialPeer {
 public:
  virtual ~SerialPeer() = default;

  // What SerialPort::Connect is given to reach this peer.
  virtual std::string PortName() const = 0;
  // Writes all of text; false if that did not finish in time.
  virtual bool Write(std::string_view text) = 0;
  // Reads what the port sent until count bytes have come or the deadline.
  virtual std::string Read(std::size_t count) = 0;
  // At most count bytes of what has come, waiting only for the first.
  virtual std::string ReadSome(std::size_t count) = 0;
};

// The system's codes for what the contract expects to fail.
struct SystemCodes {
  int invalidArgument;  // Config with a setting no port takes
};
extern const SystemCodes kSystemCodes;

// A fresh peer for one test, or nullptr with the reason the line is missing
// (the test is then skipped).
std::unique_ptr<SerialPeer> MakeSerialPeer(std::string& whyNot);

}  // namespace corvane::testing
