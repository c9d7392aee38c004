// The command and data records built: their numbers, hex bytes and checksum.
#include "protocol/outgoing_records.h"

#include <algorithm>

#include "protocol/hex.h"

namespace corvane {

void RecordBuilder::Begin(char start) {
  length_ = 0;
  sum_ = 0;
  ++SeqNumber;
  // Record 0xFFFE is followed by 0.
  if (SeqNumber == 0xFFFF) SeqNumber = 0;
  record_[length_++] = static_cast<std::uint8_t>(start);
  AppendHexByte(SeqNumber >> 8);
  AppendHexByte(SeqNumber & 0xFF);
}

void RecordBuilder::AppendHexByte(int value) {
  sum_ += value;
  const std::string hex = ByteToHex(value);
  record_[length_++] = static_cast<std::uint8_t>(hex[0]);
  record_[length_++] = static_cast<std::uint8_t>(hex[1]);
}

// Negating the sum makes all bytes plus checksum 0 modulo 256: sequence 1 with command 3 sums
// 0+1+1+3 = 5, giving FB.
void RecordBuilder::AppendChecksum() {
  // Written directly: the checksum is not part of the sum it closes.
  const std::string hex = ByteToHex(-sum_);
  record_[length_++] = static_cast<std::uint8_t>(hex[0]);
  record_[length_++] = static_cast<std::uint8_t>(hex[1]);
}

void RecordBuilder::Finish() {
  AppendChecksum();
  record_[length_++] = '\r';
  record_[length_++] = '\n';
  std::copy_n(record_.begin(), length_, LastFrame.begin());
  LastFrameLength = length_;
}

std::span<const std::uint8_t> RecordBuilder::Command(int code) {
  Begin(':');
  AppendHexByte(1);
  AppendHexByte(code);
  Finish();
  return Last();
}

// Length is 1 + 4 + 48 + 2 + 2 = 57 characters, matching kDataRecordLength.
std::span<const std::uint8_t> RecordBuilder::DataRecord(
    std::span<const std::uint8_t, kBlockSize> block) {
  Begin('*');
  for (const std::uint8_t byte : block) AppendHexByte(byte);
  Finish();
  return Last();
}

}  // namespace corvane
