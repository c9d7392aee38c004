#pragma once

// Records as the utility builds them, made with its own record sender, so the
// simulated target is tested against the bytes the program really sends.

#include <array>
#include <cstdint>
#include <string>

#include "protocol/outgoing_records.h"
#include "protocol/serial_link.h"

namespace corvane::testing {

class CapturingLink : public SerialLink {
 public:
  int Connect(const std::string&) override { return 0; }
  int Config(int, int, char, int, bool, bool) override { return 0; }
  void CloseSocket() override {}
  int SendBuffer(const std::uint8_t* data, int length) override {
    sent.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return length;
  }
  int LastError() const override { return 0; }
  std::string ErrorText(int) const override { return {}; }
  std::string sent;
};

// The command record numbered sequence, CR LF included.
inline std::string CommandRecord(std::uint16_t sequence, int code) {
  CapturingLink link;
  RecordSender sender(link);
  sender.SeqNumber = static_cast<std::uint16_t>(sequence == 0 ? 0xFFFE : sequence - 1);
  sender.SendCommand(code);
  return link.sent;
}

using Block = std::array<std::uint8_t, kBlockSize>;

inline std::string DataRecord(std::uint16_t sequence, const Block& block) {
  CapturingLink link;
  RecordSender sender(link);
  sender.SeqNumber = static_cast<std::uint16_t>(sequence == 0 ? 0xFFFE : sequence - 1);
  sender.SendDataRecord(block);
  return link.sent;
}

// A block whose bytes tell blocks apart.
inline Block PatternBlock(int seed) {
  Block block{};
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<std::uint8_t>(seed * 37 + static_cast<int>(i) * 11);
  }
  return block;
}

}  // namespace corvane::testing
