// The records the program sends: the command codes, and the builder that
// numbers each record and keeps the last one for retransmission.
#pragma once

#ifndef CORVANE_MAY_USE_PROTOCOL
#error "protocol/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <array>
#include <cstdint>
#include <span>

namespace corvane {

// Command codes the program sends; no other code ever goes out.
enum CommandCode : int {
  kCmdCapture = 3,
  kCmdEraseAll = 6,
  kCmdEraseProgram = 7,
  kCmdEraseData = 8,
  kCmdReset = 9,
};

inline constexpr int kBlockSize = 24;
inline constexpr int kCommandRecordLength = 13;
inline constexpr int kDataRecordLength = 57;
inline constexpr int kFrameBufferSize = 256;

// Builds the outgoing command and data records, numbers them and keeps an
// exact copy of the last one for retransmission. Sends nothing: what it
// builds is handed to the port by the caller. Window thread only.
class RecordBuilder {
 public:
  // The record built, CR LF included: LastFrame, valid until the next build.
  std::span<const std::uint8_t> Command(int code);
  std::span<const std::uint8_t> DataRecord(std::span<const std::uint8_t, kBlockSize> block);
  // The record built last, as it went out.
  std::span<const std::uint8_t> Last() const {
    return {LastFrame.data(), static_cast<std::size_t>(LastFrameLength)};
  }

  // Number of the record sent last; 0xFFFF is never used as a record number.
  std::uint16_t SeqNumber = 0;
  std::array<std::uint8_t, kFrameBufferSize> LastFrame{};
  int LastFrameLength = 0;

 private:
  void Begin(char start);
  void AppendHexByte(int value);
  void AppendChecksum();
  void Finish();

  std::array<std::uint8_t, kFrameBufferSize> record_{};
  int length_ = 0;
  int sum_ = 0;
};

}  // namespace corvane
