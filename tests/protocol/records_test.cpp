#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/hex.h"
#include "protocol/outgoing_records.h"
#include "protocol/response_records.h"

namespace corvane {
namespace {

// What the records builder gives, in the order built.
struct Built {
  void operator+=(std::span<const std::uint8_t> record) {
    sent.emplace_back(record.begin(), record.end());
  }
  std::vector<std::string> sent;
};

TEST(Hex, EncodesLowByteUpperCaseAndDecodesAnyCase) {
  EXPECT_EQ(ByteToHex(0x00), "00");
  EXPECT_EQ(ByteToHex(0xAB), "AB");
  EXPECT_EQ(ByteToHex(0x105), "05");
  EXPECT_EQ(ByteToHex(-0x0B), "F5");
  EXPECT_EQ(HexToInt("0001"), 1);
  EXPECT_EQ(HexToInt("4000"), 0x4000);
  EXPECT_EQ(HexToInt("aB"), 0xAB);
  EXPECT_EQ(HexToInt(""), 0);
  // Not a digit: a value outside 0-15, never a crash or a rejection.
  EXPECT_EQ(HexToInt("G"), 16);
  EXPECT_EQ(HexToInt("\xC3"), 0xC3 - 'A' + 10);
}

TEST(OutgoingRecords, WorkedRecordsByteForByte) {
  Built port;
  RecordBuilder records;
  port += records.Command(kCmdReset);
  port += records.Command(kCmdCapture);
  std::array<std::uint8_t, kBlockSize> zeros{};
  records.SeqNumber = 0;
  port += records.DataRecord(zeros);

  ASSERT_EQ(port.sent.size(), 3u);
  EXPECT_EQ(port.sent[0], ":00010109F5\r\n");
  EXPECT_EQ(port.sent[1], ":00020103FA\r\n");
  EXPECT_EQ(port.sent[2], "*0001" + std::string(48, '0') + "FF\r\n");
  EXPECT_EQ(port.sent[0].size(), static_cast<std::size_t>(kCommandRecordLength));
  EXPECT_EQ(port.sent[2].size(), static_cast<std::size_t>(kDataRecordLength));
  // The last record is kept whole for retransmission.
  EXPECT_EQ(
      std::string(records.LastFrame.begin(), records.LastFrame.begin() + records.LastFrameLength),
      port.sent[2]);
}

TEST(OutgoingRecords, NumberingSkipsFFFFAndDataIsUpperCaseHex) {
  Built port;
  RecordBuilder records;
  records.SeqNumber = 0xFFFD;
  port += records.Command(kCmdCapture);
  port += records.Command(kCmdCapture);
  std::array<std::uint8_t, kBlockSize> block;
  block.fill(0xAB);
  port += records.DataRecord(block);
  EXPECT_EQ(port.sent[0].substr(0, 5), ":FFFE");
  EXPECT_EQ(port.sent[1].substr(0, 5), ":0000");
  EXPECT_EQ(port.sent[2].substr(0, 5), "*0001");
  EXPECT_EQ(port.sent[2].substr(5, 48), [] {
    std::string s;
    for (int i = 0; i < kBlockSize; ++i) s += "AB";
    return s;
  }());
  // Two captures in a row differ in number and checksum.
  EXPECT_NE(port.sent[0].substr(9, 2), port.sent[1].substr(9, 2));
  for (const std::string& record : port.sent) {
    int sum = 0;
    for (std::size_t i = 1; i + 2 < record.size(); i += 2) sum += HexToInt(record.substr(i, 2));
    EXPECT_EQ(sum & 0xFF, 0) << record;
  }
}

TEST(ResponseRecords, BuiltRecordMatchesWorkedExample) {
  EXPECT_EQ(BuildResponseRecord("1234", 1, 3, 0x4000), "!1234000103400076");
}

struct ValidationCase {
  const char* line;
  std::uint16_t seq;
  bool accepted;
  const char* rejection;
  int code;
  int status;
};

// Names the case by its line, so test names never depend on memory contents.
void PrintTo(const ValidationCase& c, std::ostream* os) { *os << c.line << " @" << c.seq; }

class Validation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(Validation, TestsLengthThenChecksumThenSequence) {
  const ValidationCase& c = GetParam();
  const ResponseCheck check = ValidateResponse(c.line, c.seq);
  EXPECT_EQ(check.accepted, c.accepted);
  EXPECT_EQ(check.rejection, c.rejection);
  if (c.accepted) {
    EXPECT_EQ(check.code, c.code);
    EXPECT_EQ(check.status, c.status);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Validation,
    ::testing::Values(ValidationCase{"!1234000103400076", 1, true, "", 3, 0x4000},
                      ValidationCase{"!1234000103400076", 2, false,
                                     "Incorrect sequence: 0001, expected: 2", 0, 0},
                      ValidationCase{"!123400010340007", 1, false,
                                     "Response record too short --> !123400010340007", 0, 0},
                      ValidationCase{"!1234000103400077", 1, false,
                                     "Response Record Checksum Error --> !1234000103400077", 0, 0},
                      // Too short wins over a bad checksum; checksum over the sequence.
                      ValidationCase{"!", 9, false, "Response record too short --> !", 0, 0},
                      ValidationCase{"!1234000203400076", 7, false,
                                     "Response Record Checksum Error --> !1234000203400076", 0, 0},
                      ValidationCase{"!1234000103400076 trailing text", 1, true, "", 3, 0x4000},
                      ValidationCase{"!abcd000104401033", 1, true, "", 4, 0x4010},
                      ValidationCase{"!1234010003400076", 255, false,
                                     "Incorrect sequence: 0100, expected: 255", 0, 0},
                      ValidationCase{"!12340001050000B4", 1, true, "", 5, 0},
                      ValidationCase{"!123400010A0000AF", 1, true, "", 10, 0},
                      // All 16 bits of the number count, not only the low byte.
                      ValidationCase{"!1234000103400076", 0x0101, false,
                                     "Incorrect sequence: 0001, expected: 257", 0, 0},
                      ValidationCase{"!1234010103400075", 1, false,
                                     "Incorrect sequence: 0101, expected: 1", 0, 0},
                      ValidationCase{"!1234010103400075", 0x0101, true, "", 3, 0x4000},
                      // Lower case decodes like upper case.
                      ValidationCase{"!ABCD0001044A42F7", 1, true, "", 4, 0x4A42},
                      ValidationCase{"!abcd0001044a42f7", 1, true, "", 4, 0x4A42},
                      ValidationCase{"!aBcD0001044A42f7", 1, true, "", 4, 0x4A42}));

int DigitValue(char c) { return HexToInt(std::string(1, c)); }

// A valid record that holds every kind of hex digit among its characters.
constexpr char kValid[] = "!ABCD0001044A42F7";

TEST(ResponseRecords, AnySingleCharacterChangedToAnotherDigitIsRefused) {
  ASSERT_TRUE(ValidateResponse(kValid, 1).accepted);
  const std::string digits = "0123456789ABCDEFabcdef";
  for (std::size_t at = 1; at < kResponseRecordLength; ++at) {
    for (const char digit : digits) {
      if (DigitValue(digit) == DigitValue(kValid[at])) continue;  // the same value, other case
      std::string line = kValid;
      line[at] = digit;
      const ResponseCheck check = ValidateResponse(line, 1);
      EXPECT_FALSE(check.accepted) << line;
      EXPECT_EQ(check.rejection, "Response Record Checksum Error --> " + line);
    }
  }
}

TEST(ResponseRecords, ACharacterThatIsNoHexDigitIsRefused) {
  // ':' to '?' decode as 10 to 15 if taken for digits, so a record with one
  // in place of 'A' to 'F' would balance its checksum.
  const std::string others = std::string(":;<=>?@GgZz /`~!*\x7F\xC3") + '\0';
  for (std::size_t at = 1; at < kResponseRecordLength; ++at) {
    for (const char other : others) {
      std::string line = kValid;
      line[at] = other;
      const ResponseCheck check = ValidateResponse(line, 1);
      EXPECT_FALSE(check.accepted) << "at " << at << ": " << static_cast<int>(other);
      EXPECT_EQ(check.rejection, "Response Record Checksum Error --> " + line);
    }
  }
  // Every letter swapped for the character that decodes to its value.
  std::string aliased = kValid;
  for (char& c : aliased) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(':' + (c - 'A'));
  }
  ASSERT_EQ(aliased, "!:;<=0001044:42?7");
  EXPECT_EQ(ValidateResponse(aliased, 1).rejection,
            "Response Record Checksum Error --> " + aliased);
  // Characters beyond the record are still ignored.
  EXPECT_TRUE(ValidateResponse(std::string(kValid) + "xyz:", 1).accepted);
}

TEST(ResponseRecords, ChecksumWithItsHighBitFlippedIsRefused) {
  // 0xF7 becomes 0x77: the sum is off by 0x80.
  const std::string line = "!ABCD0001044A4277";
  EXPECT_EQ(ValidateResponse(line, 1).rejection, "Response Record Checksum Error --> " + line);
}

TEST(ResponseRecords, CodeAndStatusTables) {
  EXPECT_STREQ(ResponseCodeText(3), "Device in Loader Mode");
  EXPECT_EQ(ResponseCodeText(4), nullptr);
  EXPECT_EQ(ResponseCodeText(0), nullptr);
  EXPECT_EQ(ResponseCodeText(11), nullptr);
  int all = 0;
  for (const StatusBitText& bit : StatusBitTexts()) {
    EXPECT_EQ(all & bit.bit, 0) << "bit listed twice";
    all |= bit.bit;
  }
  EXPECT_EQ(all, 0xFFFE);
}

}  // namespace
}  // namespace corvane
