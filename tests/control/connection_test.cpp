#include "control_fixture.h"

namespace corvane::testing {
namespace {

// Setup stores the port settings without opening anything, so each test picks its own way to open
// and can arrange failures first.
class ConnectionTest : public ControlTest {
 protected:
  void SetUp() override { control->SetPortSettings({"COM 1", 115200}); }
};

TEST_F(ConnectionTest, StartUpInItsOrder) {
  surface.memo = {"Memo1"};
  surface.response = {"Data Response"};
  Inspect(*control).SetSeqNumber(7);
  bool started = false;
  control->Start([&] {
    started = true;
    EXPECT_EQ(surface.memo, std::vector<std::string>{"Port COM 1 open"});
    EXPECT_FALSE(surface.Enabled(Control::StopCapture));
    EXPECT_EQ(Inspect(*control).SeqNumber(), 7) << "numbering reset after reception starts";
  });
  EXPECT_TRUE(started);
  EXPECT_EQ(surface.title, "Corvane Utility");
  EXPECT_TRUE(surface.response.empty());
  EXPECT_EQ(Inspect(*control).SeqNumber(), 0);
  EXPECT_EQ(port.lastName, "COM 1");
  EXPECT_EQ(port.baud, 115200);
  EXPECT_EQ(port.configArgs.bits, 8);
  EXPECT_EQ(port.configArgs.parity, 'N');
  EXPECT_EQ(port.configArgs.stop, 0);
  EXPECT_FALSE(port.configArgs.soft);
  EXPECT_FALSE(port.configArgs.hard);
  EXPECT_EQ(surface.Text(Control::Connection), "Disconnect");
  EXPECT_TRUE(surface.Enabled(Control::CaptureTarget));
  EXPECT_TRUE(surface.Enabled(Control::ResetTarget));
  for (Control c : {Control::StopCapture, Control::EraseAll, Control::EraseData,
                    Control::EraseProgram, Control::ProgramTarget})
    EXPECT_FALSE(surface.Enabled(c));
  EXPECT_EQ(Inspect(*control).TargetStatus(), 0);
}

TEST_F(ConnectionTest, StartUpWithoutThePortMakesOneAttempt) {
  port.open = false;
  // Far more failures than any retry loop here uses up, so the connect count shows where the
  // control itself gives up. The empty callback passed to Start is accepted.
  port.failOpens = 1000;
  control->Start({});
  EXPECT_EQ(port.connects, 1);
  EXPECT_EQ(surface.memo,
            (std::vector<std::string>{"Could not open Comm Port COM 1", "  Error 2"}));
  EXPECT_EQ(surface.Text(Control::Connection), "Connect");
}

TEST_F(ConnectionTest, ReopenTriesOneHundredAndOneTimesThenReportsTheReason) {
  port.failOpens = 1000;
  port.openError = 16;
  control->ChangePortSettings({"COM 7", 115200});
  EXPECT_EQ(port.connects, 101);
  EXPECT_EQ(surface.memo,
            (std::vector<std::string>{"Could not open Comm Port COM 7", "  Error 16"}));
  EXPECT_EQ(surface.Text(Control::Connection), "Connect");
}

// What helps comes after the system's reason, as detail lines, and with
// the outcome, for a front end that says it elsewhere too.
TEST_F(ConnectionTest, AdviceFollowsTheReason) {
  port.open = false;
  port.failOpens = 1000;
  port.openError = 13;
  port.advice = {"first", "second"};
  control->SetPortSettings({"COM 3", 115200});
  control->Start({});
  EXPECT_EQ(surface.memo,
            (std::vector<std::string>{"Could not open Comm Port COM 3", "  Error 13",
                                      "  first for COM 3: 13", "  second for COM 3: 13"}));
  ASSERT_EQ(surface.connects.size(), 1u);
  EXPECT_EQ(surface.connects[0].reason, "Error 13");
  EXPECT_EQ(surface.connects[0].advice,
            (std::vector<std::string>{"first for COM 3: 13", "second for COM 3: 13"}));
}

TEST_F(ConnectionTest, ReopenSucceedsAfterFailures) {
  port.failOpens = 5;
  control->ChangePortSettings({"COM 1", 9600});
  EXPECT_EQ(port.connects, 6);
  EXPECT_EQ(port.closes, 6) << "closed before every attempt";
  EXPECT_EQ(port.baud, 9600);
  EXPECT_EQ(surface.memo, std::vector<std::string>{"Port COM 1 open"});
  EXPECT_EQ(surface.Text(Control::Connection), "Disconnect");
}

TEST_F(ConnectionTest, ConnectButtonTogglesTheConnection) {
  control->Start({});
  // Drops the start-up message so that the exact comparison after the first press sees the closing
  // line alone.
  surface.memo.clear();
  control->ToggleConnection();
  EXPECT_FALSE(port.open);
  EXPECT_EQ(surface.memo, std::vector<std::string>{"Comm Port Closed"});
  EXPECT_EQ(surface.Text(Control::Connection), "Connect");
  control->ToggleConnection();
  EXPECT_TRUE(port.open);
  EXPECT_EQ(surface.memo.back(), "Port COM 1 open");
  EXPECT_EQ(surface.Text(Control::Connection), "Disconnect");
}

// The port opened but refused its settings (a speed of "0"): it is closed
// again, so the caption tells the truth and nothing is sent on it.
TEST_F(ConnectionTest, ConfigFailingAfterAGoodOpenClosesThePort) {
  struct Case {
    const char* name;
    void (*open)(TargetControl&);
    int connects;
  };
  for (const Case& c : {Case{"start-up", [](TargetControl& t) { t.OpenPort(); }, 1},
                        Case{"new settings",
                             [](TargetControl& t) {
                               t.ChangePortSettings({"COM 1", 0});
                             },
                             101},
                        Case{"Connect", [](TargetControl& t) { t.ToggleConnection(); }, 101}}) {
    SCOPED_TRACE(c.name);
    port = FakePort();
    port.open = false;
    port.configError = 22;
    surface.memo.clear();
    surface.texts[Control::Connection] = "Connect";
    control->SetPortSettings({"COM 1", 0});
    c.open(*control);
    EXPECT_EQ(port.connects, c.connects);
    EXPECT_FALSE(port.open) << "closed after the refused settings";
    EXPECT_EQ(port.baud, 0);
    EXPECT_EQ(surface.memo,
              (std::vector<std::string>{"Could not open Comm Port COM 1", "  Error 22"}));
    EXPECT_EQ(surface.Text(Control::Connection), "Connect");
    control->ResetTarget();
    EXPECT_TRUE(port.sent.empty()) << "nothing goes out on a port that was refused";
  }
  // Pressing Connect with a speed the port takes opens it.
  port.configError = 0;
  control->SetPortSettings({"COM 1", 115200});
  control->ToggleConnection();
  EXPECT_TRUE(port.open);
  EXPECT_EQ(surface.memo.back(), "Port COM 1 open");
  EXPECT_EQ(surface.Text(Control::Connection), "Disconnect");
}

}  // namespace
}  // namespace corvane::testing
