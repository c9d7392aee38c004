// The status bits' and response codes' texts, and a response record built and
// validated.
#include "protocol/response_records.h"

#include <array>

#include "protocol/hex.h"

namespace corvane {

// The table is static, so the returned span stays valid after the call.
std::span<const StatusBitText> StatusBitTexts() {
  static constexpr std::array<StatusBitText, 15> kTable{{
      {kStatusTransparentMode, "  Transparent Mode set"},
      {kStatusPendingReset, "  pending Reset vector"},
      {kStatusLoaderMode, "  in loader mode"},
      {kStatusInvalidUserCode, "  user code space invalid"},
      {kStatusNotInLoaderMode, "  LDR command while not in LDR_Mode"},
      {kStatusFrameLengthError, "  record frame length error"},
      {kStatusFramingError, "  record framing error"},
      {kStatusUnsupportedRecord, "  unsupported record type"},
      {kStatusConfigSkipped, "  ID and configuration record skipped"},
      {kStatusChecksumError, "  record checksum error"},
      {kStatusOverwriteLoader, "  error - attempt to overwrite loader"},
      {kStatusFinishedRecord, "  finished programing current record"},
      {kStatusFinishedFile, "  finished programing file"},
      {kStatusEepromUpdated, "  EEPROM updated"},
      {kStatusMissingType4, "  Error - missing Type 4 record"},
  }};
  return kTable;
}

const char* ResponseCodeText(int code) {
  switch (code) {
    case kResponseTransparentMode:
      return "Device in Transparent Mode";
    case kResponseInvalidated:
      return "Device program space invalidated";
    case kResponseLoaderMode:
      return "Device in Loader Mode";
    case kResponseErased:
      return "Device Erased";
    case kResponseProgramErased:
      return "PGM Memory Only Erased";
    case kResponseDataErased:
      return "EEPROM Erased";
    case kResponseReset:
      return "Device Reset";
    default:
      return nullptr;
  }
}

// For the result to pass ValidateResponse, targetId must begin with four hex digits; a shorter one
// shifts every later field. ID "0000", sequence 1, code 4 and status 0x0010 sum to 0x15, so the
// checksum is EB.
std::string BuildResponseRecord(std::string_view targetId, int sequence, int code, int status,
                                Checksum checksum) {
  std::string record = "!" + std::string(targetId.substr(0, 4));
  int sum = HexToInt(record.substr(1, 2)) + HexToInt(record.substr(3, 2));
  for (const int byte : {sequence >> 8, sequence, code, status >> 8, status}) {
    record += ByteToHex(byte);
    sum += byte & 0xFF;
  }
  // Corrupt leaves the total at 1 instead of 0 modulo 256, which ValidateResponse reports as a
  // checksum error.
  return record + ByteToHex(-sum + (checksum == Checksum::Corrupt ? 1 : 0));
}

ResponseCheck ValidateResponse(std::string_view line, std::uint16_t seqNumber) {
  ResponseCheck check;
  // This test must stay first: the fixed offsets below rely on 17 characters being there.
  if (line.size() < kResponseRecordLength) {
    check.rejection = "Response record too short --> " + std::string(line);
    return check;
  }
  bool allHex = true;
  unsigned sum = 0;
  // Starts at 1 to skip the "!", then takes eight pairs, the checksum included.
  for (std::size_t i = 1; i < kResponseRecordLength; i += 2) {
    allHex = allHex && IsHexDigit(line[i]) && IsHexDigit(line[i + 1]);
    sum += static_cast<unsigned>(HexToInt(line.substr(i, 2)));
  }
  // Non-hex characters are refused even if the sum happens to come out as 0.
  if (!allHex || (sum & 0xFFu) != 0) {
    check.rejection = "Response Record Checksum Error --> " + std::string(line);
    return check;
  }
  // Filled in before the comparison, so a sequence mismatch still reports the number received;
  // code and status stay 0 unless the record is accepted.
  check.sequence = HexToInt(line.substr(5, 4));
  if (check.sequence != seqNumber) {
    check.rejection = "Incorrect sequence: " + std::string(line.substr(5, 4)) +
                      ", expected: " + std::to_string(seqNumber);
    return check;
  }
  check.accepted = true;
  check.code = HexToInt(line.substr(9, 2));
  check.status = HexToInt(line.substr(11, 4));
  return check;
}

}  // namespace corvane
