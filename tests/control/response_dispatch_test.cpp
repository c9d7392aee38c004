/*
 * Feeds received lines to the control and checks what each does to the memo, the response list,
 * the buttons and the supervision timer. A line is listed with its time and refused if it does not
 * start with '!', is too short, or has a wrong checksum or sequence number. Only an accepted
 * record sets the status and the last answer. Its code then picks the message, and its status bits
 * decide the report's flag lines, the erase buttons and whether a run is aborted.
 */
#include <algorithm>

#include "control_fixture.h"

namespace corvane::testing {
namespace {

class DispatchTest : public ControlTest {};

TEST_F(DispatchTest, LoaderModeAnswerEndsCaptureWithTheReport) {
  StartUp();
  control->StartCapture();
  // The record is ID 1234, number 0001, code 03, status 4000 and checksum 76. The checksum brings
  // the byte sum to zero modulo 256: 12 + 34 + 00 + 01 + 03 + 40 + 00 = 8A in hex, and 8A + 76 =
  // 100.
  control->ProcessReceivedLine("!1234000103400076");
  EXPECT_EQ(surface.response, std::vector<std::string>{"09:05:07 !1234000103400076"});
  EXPECT_EQ(surface.memo,
            Join({"Device in Loader Mode"}, Report("1234", "0001", "4000", {"  in loader mode"})));
  EXPECT_EQ(Inspect(*control).TargetStatus(), 0x4000);
  EXPECT_FALSE(timer.enabled);
  for (Control c : {Control::EraseAll, Control::EraseData, Control::EraseProgram,
                    Control::ResetTarget, Control::CaptureTarget})
    EXPECT_TRUE(surface.Enabled(c));
  EXPECT_FALSE(surface.Enabled(Control::ProgramTarget)) << "no file chosen";
  EXPECT_FALSE(surface.Enabled(Control::StopCapture));
}

TEST_F(DispatchTest, LastAnswerIsTheLastAcceptedRecordAsSent) {
  StartUp();
  control->StartCapture();
  EXPECT_EQ(control->LastAnswer().count, 0);
  control->ProcessReceivedLine("!1234000103400076");
  control->ProcessReceivedLine("!1234000103400077");  // bad checksum: refused
  control->ProcessReceivedLine("garbage");
  const TargetControl::Answer& last = control->LastAnswer();
  // The refused lines neither count nor replace the answer. The code is kept as a number, the ID
  // and the status as the hex text of the record.
  EXPECT_EQ(last.count, 1);
  EXPECT_EQ(last.code, 3);
  EXPECT_EQ(last.targetId, "1234");
  EXPECT_EQ(last.status, "4000");
}

struct CodeCase {
  int code;
  const char* line;
  bool stopsTimer;
};

// GoogleTest finds this function by its argument type and prints the parameter with it; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << "code " << c.code; }

// The fixture is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CodeDispatch : public DispatchTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(CodeDispatch, WritesItsLineAndReport) {
  const CodeCase& c = GetParam();
  StartUp();
  control->StartCapture();
  // The status is 0 for each code, which shows that the buttons follow the status bits and not the
  // code: code 3 writes "Device in Loader Mode" and the erase buttons still go off.
  Answer(c.code, 0x0000);
  EXPECT_EQ(surface.memo, Join({c.line}, Report("1234", "0001", "0000", {})));
  EXPECT_EQ(timer.enabled, !c.stopsTimer);
  // Status without loader mode: the target buttons go off, Capture Target on.
  EXPECT_FALSE(surface.Enabled(Control::EraseAll));
  EXPECT_TRUE(surface.Enabled(Control::CaptureTarget));
  EXPECT_TRUE(surface.Enabled(Control::ResetTarget));
}

// Code 4 acts only on a run and is covered by the abort cases below; 0, 5, 10 and 0xFF write no
// line and have a test of their own.
INSTANTIATE_TEST_SUITE_P(Codes, CodeDispatch,
                         ::testing::Values(CodeCase{1, "Device in Transparent Mode", true},
                                           CodeCase{2, "Device program space invalidated", false},
                                           CodeCase{3, "Device in Loader Mode", true},
                                           CodeCase{6, "Device Erased", true},
                                           CodeCase{7, "PGM Memory Only Erased", true},
                                           CodeCase{8, "EEPROM Erased", true},
                                           CodeCase{9, "Device Reset", true}));

TEST_F(DispatchTest, CodeTwoKeepsTheCaptureRepeatingUntilCodeThree) {
  StartUp();
  control->StartCapture();
  Answer(2, 0x2000);
  EXPECT_TRUE(timer.enabled);
  EXPECT_EQ(Inspect(*control).SupervisionRole(), Supervision::CaptureRepeat);
  Expire();
  EXPECT_EQ(port.sent.size(), 2u);
  EXPECT_TRUE(surface.Enabled(Control::StopCapture)) << "re-enabled by the next request";
  Answer(3, 0x4000);
  EXPECT_FALSE(timer.enabled);
}

TEST_F(DispatchTest, CodesWithoutMeaningOnlyUpdateTheStatus) {
  StartUp();
  control->StartCapture();
  const auto enabledBefore = surface.enabled;
  for (int code : {0, 5, 10, 0xFF}) {
    SCOPED_TRACE(code);
    Answer(code, 0x1234);
    EXPECT_EQ(Inspect(*control).TargetStatus(), 0x1234);
    EXPECT_TRUE(surface.memo.empty());
    EXPECT_TRUE(timer.enabled);
    EXPECT_EQ(surface.enabled, enabledBefore);
  }
  EXPECT_EQ(surface.response.size(), 4u);
}

TEST_F(DispatchTest, RejectedRecordsChangeNothingButTheirLine) {
  StartUp();
  control->StartCapture();
  control->ProcessReceivedLine("!1234000103400076");  // accepted: status 0x4000
  Forget();
  // Sending moves the expected number, accepting does not: the first request was 1, its answer
  // left it there, and this request makes it 2.
  control->StartCapture();  // now expects 2
  const auto enabledBefore = surface.enabled;
  // Each line fails for a different reason. The first is intact but repeats number 1. The second
  // has number 2, so its bytes add up to 8B and the checksum would have to be 75, not 76. The
  // third stops after 15 characters, without the two checksum digits.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"!1234000103400076", "Incorrect sequence: 0001, expected: 2"},
      {"!1234000203400076", "Response Record Checksum Error --> !1234000203400076"},
      {"!12340002034000", "Response record too short --> !12340002034000"},
  };
  for (const auto& [line, message] : cases) {
    surface.memo.clear();
    control->ProcessReceivedLine(line);
    EXPECT_EQ(surface.memo, std::vector<std::string>{message});
    EXPECT_EQ(Inspect(*control).TargetStatus(), 0x4000);
    EXPECT_TRUE(timer.enabled);
    EXPECT_EQ(surface.enabled, enabledBefore);
  }
}

TEST_F(DispatchTest, LinesThatAreNotResponsesAreShownInvalid) {
  StartUp();
  // The '!' has to be the very first character: a leading blank makes an otherwise intact record
  // invalid.
  for (const std::string line : {"xyz", " !1234000103400076", "#"}) {
    Forget();
    control->ProcessReceivedLine(line);
    EXPECT_EQ(surface.memo, std::vector<std::string>{"Invalid Record Received ->" + line});
    EXPECT_EQ(surface.response, std::vector<std::string>{"09:05:07 " + line});
  }
}

// Every received byte is shown as the character with its code (Latin-1),
// UTF-8 encoded for the surfaces: nothing is replaced, dropped or cut short.
TEST_F(DispatchTest, ReceivedBytesAreShownAsTheCharactersWithTheirCodes) {
  struct Case {
    const char* what;
    std::string line;
    std::string shown;  // UTF-8
  };
  // The lengths given in the NUL cases keep the string constructor from stopping at the NUL. In
  // the last case the bytes C3 A9 would be one character if read as UTF-8, but each byte counts by
  // itself, so two characters are shown.
  const std::vector<Case> cases{
      {"high bytes", "caf\xE9 \x80\xFF", "caf\u00E9 \u0080\u00FF"},
      {"a NUL inside", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"a NUL first", std::string("\0x", 2), std::string("\0x", 2)},
      {"a lone CR", "a\rb", "a\rb"},
      {"a lone LF", "a\nb", "a\nb"},
      {"UTF-8 as received", "\xC3\xA9", "\u00C3\u00A9"},
  };
  StartUp();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    control->ProcessReceivedLine(c.line);
    EXPECT_EQ(surface.response, std::vector<std::string>{"09:05:07 " + c.shown});
    EXPECT_EQ(surface.memo, std::vector<std::string>{"Invalid Record Received ->" + c.shown});
  }
  // Rejections quote what was received.
  const std::vector<Case> rejected{
      {"too short", "!12340002034000\xE9", "Response record too short --> !12340002034000\u00E9"},
      {"checksum",
       "!12\xFE\x80"
       "000103400076",
       "Response Record Checksum Error --> !12\u00FE\u0080"
       "000103400076"},
  };
  // The received checksum line is split after \x80 because a hex escape takes in every hex digit
  // that follows, and the record goes on with 0001. That line has the full 17 characters and so
  // gets past the length test; the other has 16 and does not.
  for (const Case& c : rejected) {
    SCOPED_TRACE(c.what);
    Forget();
    control->ProcessReceivedLine(c.line);
    EXPECT_EQ(surface.memo, std::vector<std::string>{c.shown});
  }
}

TEST_F(DispatchTest, LongLineIsHandledWholeAndValidatedOnItsFirstCharacters) {
  StartUp();
  control->StartCapture();
  // The first 17 characters are a complete record with a right checksum; the 400 after them are
  // shown but take no part in the check.
  const std::string line = "!1234000103400076" + std::string(400, 'Z');
  control->ProcessReceivedLine(line);
  EXPECT_EQ(surface.response, std::vector<std::string>{"09:05:07 " + line});
  EXPECT_EQ(surface.memo.front(), "Device in Loader Mode");
  EXPECT_EQ(surface.memo[1], "Target ID:              1234");
}

// The report's lines for the status flags: those between its status line and its rule.
std::vector<std::string> FlagLines(const std::vector<std::string>& memo) {
  const auto status = std::find_if(memo.begin(), memo.end(), [](const std::string& line) {
    return line.starts_with("Target Status:");
  });
  // This value keeps a missing report apart from a report without flags, which gives an empty
  // list.
  if (status == memo.end()) return {"no report"};
  // The rule is looked for from the status line on, so one that stands earlier in the memo cannot
  // end the range before it begins.
  return {status + 1, std::find(status, memo.end(), kReportRule)};
}

TEST_F(DispatchTest, StatusFlagsAreListedInReportOrder) {
  StartUp();
  // All sixteen bits are set but fifteen lines come out: bit 0001 has none, as the second answer
  // confirms.
  Answer(kResponseTransparentMode, 0xFFFF);
  EXPECT_EQ(FlagLines(surface.memo), (std::vector<std::string>{
                                         "  Transparent Mode set",
                                         "  pending Reset vector",
                                         "  in loader mode",
                                         "  user code space invalid",
                                         "  LDR command while not in LDR_Mode",
                                         "  record frame length error",
                                         "  record framing error",
                                         "  unsupported record type",
                                         "  ID and configuration record skipped",
                                         "  record checksum error",
                                         "  error - attempt to overwrite loader",
                                         "  finished programing current record",
                                         "  finished programing file",
                                         "  EEPROM updated",
                                         "  Error - missing Type 4 record",
                                     }));
  // FlagLines takes the first report it finds, so the one from the first answer has to go.
  surface.memo.clear();
  Answer(kResponseTransparentMode, 0x0001);
  EXPECT_TRUE(FlagLines(surface.memo).empty());
}

struct AbortCase {
  int status;
  std::vector<std::string> lines;  // up to the report
  std::vector<std::string> flags;  // the report's flag lines
};

void PrintTo(const AbortCase& c, std::ostream* os) { *os << "status " << std::hex << c.status; }

class AbortDispatch : public DispatchTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortDispatch, AcknowledgementWithErrorBitsAbortsTheRun) {
  const AbortCase& c = GetParam();
  StartUp();
  Capture();
  // 96 bytes are four blocks, so three are still to come when the answer arrives; that none of
  // them is sent shows that the run stopped.
  Choose(WriteImage(std::string(96, 'x')));
  control->StartProgramming();
  Forget();
  Answer(4, c.status);
  char hex[5];
  std::snprintf(hex, sizeof hex, "%04X", c.status);
  EXPECT_EQ(surface.memo, Join(c.lines, Report("1234", "0001", hex, c.flags)));
  EXPECT_TRUE(port.sent.empty()) << "no further block";
  EXPECT_EQ(surface.title, "Corvane");
  EXPECT_FALSE(control->ImageOpen());
  EXPECT_FALSE(timer.enabled);
  EXPECT_TRUE(surface.Enabled(Control::CaptureTarget));
}

// Bit 1000 is judged first: 5A42 also has the error bits 0800, 0200, 0040 and 0002, but the lines
// before the report name only the loader mode, while the report lists them all. The choice rests
// on that bit and not on a missing 4000, so 0840 counts as an error during programming. For 0002
// the two parts differ in wording: only the report puts "Error - " in front.
INSTANTIATE_TEST_SUITE_P(
    Bits, AbortDispatch,
    ::testing::Values(
        AbortCase{0x1010,
                  {"ERROR - System not in Loader Mode", "  Programming Aborted"},
                  {"  LDR command while not in LDR_Mode", "  finished programing current record"}},
        AbortCase{0x5A42,
                  {"ERROR - System not in Loader Mode", "  Programming Aborted"},
                  {"  in loader mode", "  LDR command while not in LDR_Mode",
                   "  record frame length error", "  record framing error",
                   "  record checksum error", "  Error - missing Type 4 record"}},
        AbortCase{0x0840,
                  {"ERROR - Error during Programming", "  record frame length error",
                   "  record checksum error", "  Programming Aborted"},
                  {"  record frame length error", "  record checksum error"}},
        AbortCase{0x4A42,
                  {"ERROR - Error during Programming", "  record frame length error",
                   "  record framing error", "  record checksum error", "  missing Type 4 record",
                   "  Programming Aborted"},
                  {"  in loader mode", "  record frame length error", "  record framing error",
                   "  record checksum error", "  Error - missing Type 4 record"}},
        AbortCase{0x4002,
                  {"ERROR - Error during Programming", "  missing Type 4 record",
                   "  Programming Aborted"},
                  {"  in loader mode", "  Error - missing Type 4 record"}},
        // Each error bit aborts on its own.
        AbortCase{
            0x0200,
            {"ERROR - Error during Programming", "  record framing error", "  Programming Aborted"},
            {"  record framing error"}},
        AbortCase{
            0x4200,
            {"ERROR - Error during Programming", "  record framing error", "  Programming Aborted"},
            {"  in loader mode", "  record framing error"}},
        AbortCase{0x4800,
                  {"ERROR - Error during Programming", "  record frame length error",
                   "  Programming Aborted"},
                  {"  in loader mode", "  record frame length error"}},
        AbortCase{0x4040,
                  {"ERROR - Error during Programming", "  record checksum error",
                   "  Programming Aborted"},
                  {"  in loader mode", "  record checksum error"}}));

// With no run in progress an acknowledgement answers nothing of ours: the
// capture repetition or the erase watchdog goes on, the buttons stay, and
// only the raw line is left behind, whatever its status bits say.
TEST_F(DispatchTest, AcknowledgementWithoutARunChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(TargetControl&)> start;
    Supervision handler;
  };
  for (const Case& c :
       {Case{"capture", [](TargetControl& t) { t.StartCapture(); }, Supervision::CaptureRepeat},
        Case{"erase", [](TargetControl& t) { t.Erase(EraseKind::All); },
             Supervision::EraseWatchdog},
        Case{"erase data", [](TargetControl& t) { t.Erase(EraseKind::Data); },
             Supervision::EraseWatchdog}}) {
    // During a run 4010 would acknowledge a block, and 1010 and 4A42 would abort it; 0000 has no
    // bit set. Without a run all four have to be treated alike.
    for (const int status : {0x4010, 0x1010, 0x4A42, 0x0000}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(status));
      StartUp();
      Capture();
      c.start(*control);
      Forget();
      const auto enabledBefore = surface.enabled;
      const int interval = timer.interval;
      Answer(4, status);
      EXPECT_TRUE(timer.enabled);
      EXPECT_EQ(timer.interval, interval);
      EXPECT_EQ(Inspect(*control).SupervisionRole(), c.handler);
      EXPECT_TRUE(surface.memo.empty()) << ::testing::PrintToString(surface.memo);
      EXPECT_EQ(surface.response.size(), 1u);
      EXPECT_EQ(surface.enabled, enabledBefore);
      EXPECT_EQ(surface.title, "Corvane Utility");
      EXPECT_TRUE(port.sent.empty());
      EXPECT_TRUE(surface.outcomes.empty());
      EXPECT_EQ(Inspect(*control).TargetStatus(), status) << "accepted, as any valid record is";
    }
  }
}

TEST_F(DispatchTest, StrayAcknowledgementLeavesTheEraseWatchdogToReport) {
  StartUp();
  Capture();
  control->Erase(EraseKind::All);
  Forget();
  Answer(4, 0x4010);
  Expire();
  EXPECT_EQ(surface.memo, std::vector<std::string>{"ERROR - No response to ERASE command"});
  EXPECT_FALSE(timer.enabled);
  EXPECT_TRUE(surface.Enabled(Control::CaptureTarget));
}

TEST_F(DispatchTest, SequenceTestComparesAllSixteenBits) {
  StartUp();
  Inspect(*control).SetSeqNumber(0x0100);
  control->StartCapture();  // numbered 0x0101
  ASSERT_EQ(Inspect(*control).SeqNumber(), 0x0101);
  // 0001 and the expected 0101 agree in the low byte, so a comparison of eight bits would accept
  // this answer. The message gives the received number in the hex digits of the record and the
  // expected one in decimal, 0x0101 = 257.
  Answer(3, kStatusLoaderMode, 0x0001);
  EXPECT_EQ(surface.memo, std::vector<std::string>{"Incorrect sequence: 0001, expected: 257"});
  EXPECT_TRUE(timer.enabled);
  EXPECT_EQ(Inspect(*control).TargetStatus(), 0);
  Answer(3, kStatusLoaderMode, 0x0101);
  EXPECT_FALSE(timer.enabled);
}

}  // namespace
}  // namespace corvane::testing
