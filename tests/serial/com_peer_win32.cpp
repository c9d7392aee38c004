// The contract's peer on Windows: the other port of the COM pair named by
// CORVANE_TEST_PORT / CORVANE_TEST_PEER.
#include "com_peer_win32.h"

#include "serial/serial_port.h"
#include "serial_peer.h"

namespace corvane::testing {

const SystemCodes kSystemCodes{ERROR_INVALID_PARAMETER};

namespace {

class ComPairPeer final : public SerialPeer {
 public:
  // Only the peer is opened here, its name turned first into the device path that ComPeer takes.
  // The port name is kept as given for the code under test to open.
  ComPairPeer(std::string port, const std::string& peer)
      : port_(std::move(port)), peer_(DevicePathForPortName(peer)) {}
  bool Ok() const { return peer_.Ok(); }
  std::string PortName() const override { return port_; }
  bool Write(std::string_view text) override { return peer_.Write(text); }
  std::string Read(std::size_t count) override { return peer_.Read(count); }
  // Polls until the first bytes arrive and returns them without waiting for the full count; empty
  // means kDeadline passed. A read that completes with nothing pauses 10 ms inside ReadAvailable,
  // which paces the loop.
  std::string ReadSome(std::size_t count) override {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    std::string got;
    while (got.empty() && std::chrono::steady_clock::now() < end) got = peer_.ReadAvailable(count);
    return got;
  }

 private:
  std::string port_;
  ComPeer peer_;
};

}  // namespace

std::unique_ptr<SerialPeer> MakeSerialPeer(std::string& whyNot) {
  const auto pair = TestComPair();
  if (!pair) {
    whyNot = "no COM pair: set CORVANE_TEST_PORT and CORVANE_TEST_PEER";
    return nullptr;
  }
  auto peer = std::make_unique<ComPairPeer>(pair->port, pair->peer);
  // ComPeer's constructor reports failure through Ok, not by throwing.
  if (!peer->Ok()) {
    whyNot = "cannot open " + pair->peer;
    return nullptr;
  }
  return peer;
}

}  // namespace corvane::testing
