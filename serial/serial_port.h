#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "protocol/serial_link.h"

namespace corvane {

// Error codes of this layer beside the system's own (errno on POSIX).
enum SerialError : int {
  kSerialOk = 0,
  kErrNotOpen = 9901,       // operation on a closed port
  kErrAlreadyOpen = 9902,   // Connect on an open port
  kErrNotSerialPort = 9903, // not a terminal device, or our controlling terminal
  kErrWriteTimeout = 9904,  // SendBuffer did not finish within 30 000 ms
  kErrClosedWhileWaiting = 9905,
};

// "COM n" (any case, blanks allowed before n) is the n-th serial port of the
// system; any other text is a device path. deviceFolder is for tests.
std::string DevicePathForPortName(const std::string& name,
                                  const std::string& deviceFolder = "/dev");

// The one serial port. Safe for one reader (RecvString) and one other thread
// that connects, configures, closes and writes, without any lock held by the
// callers. LastError() is per calling thread.
class SerialPort final : public SerialLink {
 public:
  SerialPort();
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  int Connect(const std::string& name) override;
  int Config(int baud, int bits, char parity, int stopBits, bool softFlow,
             bool hardFlow) override;
  void CloseSocket() override;
  int SendBuffer(const std::uint8_t* data, int length) override;
  int LastError() const override;
  std::string ErrorText(int code) const override;

  // The characters before the next CR LF, without it; bytes after it are kept
  // for the next call. timeoutMs -1 waits without limit. Returns an empty text
  // at once on a closed port, and promptly when another thread closes the port
  // or calls WakeReader().
  std::string RecvString(int timeoutMs);
  // Wakes a RecvString waiting in another thread (it returns empty).
  void WakeReader();

  bool IsOpen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
