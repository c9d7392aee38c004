#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// Status word bits that drive the program's own decisions.
inline constexpr int kStatusLoaderMode = 0x4000;
inline constexpr int kStatusNotInLoaderMode = 0x1000;
// Frame length, framing, checksum and missing Type 4 record errors.
inline constexpr int kStatusProgrammingErrors = 0x0A42;
inline constexpr int kStatusFinishedRecord = 0x0010;
// The bits a strict loader reports about what it received.
inline constexpr int kStatusInvalidUserCode = 0x2000;
inline constexpr int kStatusFrameLengthError = 0x0800;
inline constexpr int kStatusFramingError = 0x0200;
inline constexpr int kStatusUnsupportedRecord = 0x0100;
inline constexpr int kStatusChecksumError = 0x0040;

inline constexpr int kResponseInvalidated = 2;

inline constexpr int kResponseAck = 4;
// Characters a response record needs; anything after them is ignored.
inline constexpr std::size_t kResponseRecordLength = 17;

struct StatusBitText {
  int bit;
  const char* text;  // two leading blanks included
};

// In the order the target report lists them; bit 0x0001 has no line.
std::span<const StatusBitText> StatusBitTexts();

// The status-log words for a response code, or nullptr for a code without meaning.
const char* ResponseCodeText(int code);

// The outcome of validating one line that starts with "!".
struct ResponseCheck {
  bool accepted = false;
  std::string rejection;  // the status-log line when not accepted
  int code = 0;
  int status = 0;
  int sequence = 0;
};

// A response record as a target sends it, without CR LF: "!" + the four ID
// characters + sequence number, code and status word in hex + checksum.
std::string BuildResponseRecord(std::string_view targetId, int sequence, int code, int status);

// Length, checksum and sequence tests in that order, against the number of
// the record sent last. Reads only the first 17 characters of the line.
ResponseCheck ValidateResponse(std::string_view line, std::uint16_t seqNumber);

}  // namespace corvane
