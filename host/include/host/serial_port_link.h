// SerialPortLink: the handlers' SerialLink over the serial layer's SerialPort.
#pragma once

#ifndef CORVANE_MAY_USE_HOST
#error "host/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include "control/serial_link.h"
#include "serial/serial_port.h"

namespace corvane {

// The handlers' port over the serial layer's: the same operations, each
// passed on. The serial layer knows nothing of the handlers.
class SerialPortLink final : public SerialLink {
 public:
  explicit SerialPortLink(SerialPort& port) : port_(port) {}

  int Connect(const std::string& name) override { return port_.Connect(name); }
  int Config(int baud, int bits, char parity, int stopBits, bool softFlow, bool hardFlow) override {
    return port_.Config(baud, bits, parity, stopBits, softFlow, hardFlow);
  }
  void CloseSocket() override { port_.CloseSocket(); }
  int SendBuffer(const std::uint8_t* data, int length) override {
    return port_.SendBuffer(data, length);
  }
  int LastError() const override { return port_.LastError(); }
  std::string ErrorText(int code) const override { return port_.ErrorText(code); }
  std::vector<std::string> OpenAdvice(const std::string& name, int code) const override {
    return port_.OpenAdvice(name, code);
  }

 private:
  SerialPort& port_;
};

}  // namespace corvane
