/*
 * Drives a control through its target commands (capture, erase, reset and simulated capture) and
 * checks what reaches the port, the status log, the buttons and the timer. One supervision timer
 * serves several roles, so the tests look at its role and interval as well as at whether it runs.
 * A test starts the control, issues a command, then plays the target with Answer or lets time pass
 * with Expire. The erase tests run once per erase kind from a shared parameter table.
 */
#include "control_fixture.h"

namespace corvane::testing {
namespace {

class CommandsTest : public ControlTest {};

TEST_F(CommandsTest, CaptureRepeatsEveryExpiryWithTheNextNumber) {
  StartUp();
  control->StartCapture();
  EXPECT_EQ(Inspect(*control).SupervisionRole(), Supervision::CaptureRepeat);
  EXPECT_EQ(timer.interval, 500);
  EXPECT_TRUE(surface.Enabled(Control::StopCapture));
  Expire();
  Expire();
  // Three records from one command: the first goes out at once, the other two on the expiries. The
  // last two digits make the bytes sum to zero modulo 256: 00+01+01+03 is 05, so FB; the next
  // number gives 06, so FA.
  EXPECT_EQ(port.sent,
            (std::vector<std::string>{":00010103FB\r\n", ":00020103FA\r\n", ":00030103F9\r\n"}));
  EXPECT_TRUE(surface.memo.empty()) << "no message while nothing answers";
  // Only the answer to the newest request counts.
  Answer(3, 0x4000, 2);
  EXPECT_EQ(surface.memo, std::vector<std::string>{"Incorrect sequence: 0002, expected: 3"});
  EXPECT_TRUE(timer.enabled);
  Answer(3, 0x4000, 3);
  EXPECT_FALSE(timer.enabled);
}

TEST_F(CommandsTest, StopCaptureEndsTheRepetition) {
  StartUp();
  control->StartCapture();
  control->StopCapture();
  EXPECT_FALSE(timer.enabled);
  EXPECT_FALSE(surface.Enabled(Control::StopCapture));
  EXPECT_TRUE(surface.Enabled(Control::CaptureTarget));
}

// Capture answered by code 2 goes on repeating; Stop Capture still gives
// Capture Target back.
TEST_F(CommandsTest, StopCaptureAfterCodeTwoAndAnExpiryEnablesCaptureTarget) {
  StartUp();
  control->StartCapture();
  Answer(2, 0x2000);
  Expire();
  // The first request plus one repeat: the code 2 answer left the timer running.
  EXPECT_EQ(port.sent.size(), 2u);
  EXPECT_TRUE(surface.Enabled(Control::StopCapture));
  control->StopCapture();
  EXPECT_TRUE(surface.Enabled(Control::CaptureTarget));
  EXPECT_FALSE(surface.Enabled(Control::StopCapture));
  EXPECT_FALSE(timer.enabled);
}

// An expiry already on its way when the timer was disabled (queued behind
// the answer that disabled it) acts on nothing.
TEST_F(CommandsTest, ExpiryAfterTheTimerWasDisabledDoesNothing) {
  struct Case {
    const char* name;
    std::function<void()> disable;
  };
  // Two accepted answers finish this 48-byte image, which is why the completed run below answers
  // twice.
  const std::string image = WriteImage(std::string(48, 'x'));
  const std::vector<Case> cases{
      {"capture answered",
       [&] {
         control->StartCapture();
         Answer(3, 0x4000);
       }},
      {"capture stopped",
       [&] {
         control->StartCapture();
         control->StopCapture();
       }},
      {"erase answered",
       [&] {
         control->Erase(EraseKind::All);
         Answer(6, 0x4000);
       }},
      {"run complete",
       [&] {
         Choose(image);
         control->StartProgramming();
         Answer(4, 0x4010);
         Answer(4, 0x4010);
       }},
      {"run aborted",
       [&] {
         Choose(image);
         control->StartProgramming();
         Answer(4, 0x4840);
       }},
      {"simulated capture",
       [&] {
         control->StartCapture();
         control->SimulateCapture();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all cases, so each pass starts and captures afresh rather than
    // inheriting the previous case's state.
    StartUp();
    Capture();
    c.disable();
    // Without this, a case that left the timer running would be testing an ordinary expiry instead
    // of a late one.
    ASSERT_FALSE(timer.enabled);
    Forget();
    // A copy, so it still holds the old button states when compared after the expiry.
    const auto enabledBefore = surface.enabled;
    const auto outcomes = surface.outcomes.size();
    control->SupervisionExpired();
    EXPECT_TRUE(port.sent.empty());
    EXPECT_TRUE(surface.memo.empty()) << ::testing::PrintToString(surface.memo);
    EXPECT_FALSE(timer.enabled);
    EXPECT_EQ(surface.enabled, enabledBefore);
    EXPECT_EQ(surface.outcomes.size(), outcomes);
  }
}

// The code serves twice: it is expected in the request sent and is then used in the target's
// answer.
struct EraseCase {
  EraseKind kind;
  int code;
  const char* answer;
};

// GoogleTest finds this by argument-dependent lookup; otherwise it would print the struct as raw
// bytes.
void PrintTo(const EraseCase& c, std::ostream* os) { *os << "code " << c.code; }

// WithParamInterface adds only the parameter, since CommandsTest already brings the GoogleTest
// base that TestWithParam would add a second time.
class EraseCommands : public CommandsTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseCommands, AnsweredEraseNeverShowsTheWatchdog) {
  const EraseCase& c = GetParam();
  StartUp();
  Capture();
  control->Erase(c.kind);
  ASSERT_EQ(port.sent.size(), 1u);
  // The command code follows the colon, four sequence digits and two more digits, so it starts at
  // index 7: in ":00010103FB" that is "03".
  EXPECT_EQ(HexToInt(port.sent[0].substr(7, 2)), c.code);
  EXPECT_EQ(Inspect(*control).SupervisionRole(), Supervision::EraseWatchdog);
  EXPECT_EQ(timer.interval, 20000);
  EXPECT_TRUE(timer.enabled);
  for (Control b :
       {Control::CaptureTarget, Control::EraseAll, Control::EraseData, Control::EraseProgram})
    EXPECT_FALSE(surface.Enabled(b));
  Answer(c.code, 0x4000);
  EXPECT_EQ(surface.memo.front(), c.answer);
  EXPECT_FALSE(timer.enabled);
  EXPECT_TRUE(surface.Enabled(Control::EraseAll));
}

TEST_P(EraseCommands, UnansweredEraseReportsOnceAndArmsNothing) {
  const EraseCase& c = GetParam();
  StartUp();
  Capture();
  control->Erase(c.kind);
  Expire();
  EXPECT_EQ(surface.memo, std::vector<std::string>{"ERROR - No response to ERASE command"});
  EXPECT_FALSE(timer.enabled);
  // After an unanswered erase the operator has to capture again, as erasing and programming stay
  // disabled.
  EXPECT_FALSE(surface.Enabled(Control::EraseAll));
  EXPECT_FALSE(surface.Enabled(Control::ProgramTarget));
  EXPECT_TRUE(surface.Enabled(Control::CaptureTarget));
  EXPECT_FALSE(surface.Enabled(Control::StopCapture));
  // Unlike a capture expiry, this one must not resend the command.
  EXPECT_EQ(port.sent.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Erase, EraseCommands,
                         ::testing::Values(EraseCase{EraseKind::All, 6, "Device Erased"},
                                           EraseCase{EraseKind::Program, 7,
                                                     "PGM Memory Only Erased"},
                                           EraseCase{EraseKind::Data, 8, "EEPROM Erased"}));

TEST_F(CommandsTest, ResetIsSentOnceAndChangesNothingElse) {
  StartUp();
  control->StartCapture();
  const auto enabledBefore = surface.enabled;
  control->ResetTarget();
  // Reset takes the next number after the capture request, from the same sequence. Its bytes sum
  // to 0C, hence the checksum F4.
  EXPECT_EQ(port.sent.back(), ":00020109F4\r\n");
  EXPECT_EQ(surface.enabled, enabledBefore);
  EXPECT_EQ(Inspect(*control).SupervisionRole(), Supervision::CaptureRepeat);
  EXPECT_TRUE(surface.memo.empty());
}

TEST_F(CommandsTest, SimulatedCaptureActsAsLoaderModeWithoutSending) {
  StartUp();
  control->StartCapture();
  // Drops the capture request already sent, so the check below sees only what the simulation
  // sends.
  port.sent.clear();
  control->SimulateCapture();
  EXPECT_TRUE(port.sent.empty());
  EXPECT_FALSE(timer.enabled);
  EXPECT_EQ(Inspect(*control).TargetStatus(), 0);
  EXPECT_TRUE(surface.Enabled(Control::EraseAll));
  EXPECT_FALSE(surface.Enabled(Control::StopCapture));
}

TEST_F(CommandsTest, ClosedPortStillNumbersAndKeepsTheRecord) {
  StartUp();
  port.open = false;
  control->StartCapture();
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(Inspect(*control).SeqNumber(), 1);
  // The record is built even though nothing is written: colon, ten hex digits, CR and LF make 13
  // characters.
  EXPECT_EQ(Inspect(*control).Records().LastFrameLength, 13);
  EXPECT_TRUE(surface.memo.empty());
}

}  // namespace
}  // namespace corvane::testing
