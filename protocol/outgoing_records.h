#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "protocol/serial_link.h"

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
// exact copy of the last one for retransmission. Window thread only.
class RecordSender {
 public:
  explicit RecordSender(SerialLink& port) : port_(port) {}

  void SendCommand(int code);
  void SendDataRecord(std::span<const std::uint8_t, kBlockSize> block);

  // Number of the record sent last; 0xFFFF is never used as a record number.
  std::uint16_t SeqNumber = 0;
  std::array<std::uint8_t, kFrameBufferSize> LastFrame{};
  int LastFrameLength = 0;

 private:
  void Begin(char start);
  void AppendHexByte(int value);
  void AppendChecksum();
  void Finish();

  SerialLink& port_;
  std::array<std::uint8_t, kFrameBufferSize> record_{};
  int length_ = 0;
  int sum_ = 0;
};

}  // namespace corvane
