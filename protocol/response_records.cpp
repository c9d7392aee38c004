#include "protocol/response_records.h"

#include <array>

#include "protocol/hex.h"

namespace corvane {

std::span<const StatusBitText> StatusBitTexts() {
  static constexpr std::array<StatusBitText, 15> kTable{{
      {0x0400, "  Transparent Mode set"},
      {0x8000, "  pending Reset vector"},
      {0x4000, "  in loader mode"},
      {0x2000, "  user code space invalid"},
      {0x1000, "  LDR command while not in LDR_Mode"},
      {0x0800, "  record frame length error"},
      {0x0200, "  record framing error"},
      {0x0100, "  unsupported record type"},
      {0x0080, "  ID and configuration record skipped"},
      {0x0040, "  record checksum error"},
      {0x0020, "  error - attempt to overwrite loader"},
      {0x0010, "  finished programing current record"},
      {0x0008, "  finished programing file"},
      {0x0004, "  EEPROM updated"},
      {0x0002, "  Error - missing Type 4 record"},
  }};
  return kTable;
}

const char* ResponseCodeText(int code) {
  switch (code) {
    case 1:
      return "Device in Transparent Mode";
    case 2:
      return "Device program space invalidated";
    case 3:
      return "Device in Loader Mode";
    case 6:
      return "Device Erased";
    case 7:
      return "PGM Memory Only Erased";
    case 8:
      return "EEPROM Erased";
    case 9:
      return "Device Reset";
    default:
      return nullptr;
  }
}

std::string BuildResponseRecord(std::string_view targetId, int sequence, int code, int status) {
  std::string record = "!" + std::string(targetId.substr(0, 4));
  int sum = HexToInt(record.substr(1, 2)) + HexToInt(record.substr(3, 2));
  for (const int byte : {sequence >> 8, sequence, code, status >> 8, status}) {
    record += ByteToHex(byte);
    sum += byte & 0xFF;
  }
  return record + ByteToHex(-sum);
}

ResponseCheck ValidateResponse(std::string_view line, std::uint16_t seqNumber) {
  ResponseCheck check;
  if (line.size() < kResponseRecordLength) {
    check.rejection = "Response record too short --> " + std::string(line);
    return check;
  }
  unsigned sum = 0;
  for (std::size_t i = 1; i < kResponseRecordLength; i += 2) {
    sum += static_cast<unsigned>(HexToInt(line.substr(i, 2)));
  }
  if ((sum & 0xFFu) != 0) {
    check.rejection = "Response Record Checksum Error --> " + std::string(line);
    return check;
  }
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
