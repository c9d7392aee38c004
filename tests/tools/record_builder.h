#pragma once

// Records as the utility builds them, made with its own record sender, so the
// simulated target is tested against the bytes the program really sends.

#include <array>
#include <cstdint>
#include <string>

#include "protocol/outgoing_records.h"

namespace corvane::testing {

// The command record numbered sequence, CR LF included.
inline std::string CommandRecord(std::uint16_t sequence, int code) {
  RecordBuilder builder;
  builder.SeqNumber = static_cast<std::uint16_t>(sequence == 0 ? 0xFFFE : sequence - 1);
  const auto record = builder.Command(code);
  return {record.begin(), record.end()};
}

using Block = std::array<std::uint8_t, kBlockSize>;

inline std::string DataRecord(std::uint16_t sequence, const Block& block) {
  RecordBuilder builder;
  builder.SeqNumber = static_cast<std::uint16_t>(sequence == 0 ? 0xFFFE : sequence - 1);
  const auto record = builder.DataRecord(block);
  return {record.begin(), record.end()};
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
