// The target's response records: their codes and status bits with the texts
// the logs show, one validated as received, and one built as a target sends it.
#pragma once

#ifndef CORVANE_MAY_USE_PROTOCOL
#error "protocol/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// Status word bits the program decides on or that a strict loader reports
// about what it received; the texts of every bit are in StatusBitTexts().
inline constexpr int kStatusPendingReset = 0x8000;
inline constexpr int kStatusLoaderMode = 0x4000;
inline constexpr int kStatusInvalidUserCode = 0x2000;
inline constexpr int kStatusNotInLoaderMode = 0x1000;
inline constexpr int kStatusFrameLengthError = 0x0800;
inline constexpr int kStatusTransparentMode = 0x0400;
inline constexpr int kStatusFramingError = 0x0200;
inline constexpr int kStatusUnsupportedRecord = 0x0100;
inline constexpr int kStatusConfigSkipped = 0x0080;
inline constexpr int kStatusChecksumError = 0x0040;
inline constexpr int kStatusOverwriteLoader = 0x0020;
inline constexpr int kStatusFinishedRecord = 0x0010;
inline constexpr int kStatusFinishedFile = 0x0008;
inline constexpr int kStatusEepromUpdated = 0x0004;
inline constexpr int kStatusMissingType4 = 0x0002;
// Any of these in an acknowledgement aborts a run: an error during programming.
inline constexpr int kStatusProgrammingErrors =
    kStatusFrameLengthError | kStatusFramingError | kStatusChecksumError | kStatusMissingType4;

// The response codes a target answers with; any other code has no meaning.
enum ResponseCode : int {
  kResponseTransparentMode = 1,
  kResponseInvalidated = 2,
  kResponseLoaderMode = 3,
  kResponseAck = 4,  // a data record was processed
  kResponseErased = 6,
  kResponseProgramErased = 7,
  kResponseDataErased = 8,
  kResponseReset = 9,
};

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

// Whether a record built for a test or a simulated target is to fail its
// checksum test.
enum class Checksum { Right, Corrupt };

// A response record as a target sends it, without CR LF: "!" + the four ID
// characters + sequence number, code and status word in hex + checksum (one
// off when asked to be corrupt).
std::string BuildResponseRecord(std::string_view targetId, int sequence, int code, int status,
                                Checksum checksum = Checksum::Right);

// Length, checksum and sequence tests in that order, against the number of
// the record sent last. Reads only the first 17 characters of the line. A
// record with a character that is not a hex digit (either case) among them
// fails the checksum test: no target sends one, and decoding such a
// character would give some digit that might balance the sum by chance.
ResponseCheck ValidateResponse(std::string_view line, std::uint16_t seqNumber);

}  // namespace corvane
