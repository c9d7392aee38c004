/*
 * Checks what the control does when its port disappears, once with no run in progress and once in
 * the middle of one. Each test calls PortVanished and then reads the fake surface, port and timer
 * to see what state the control is left in. A run lost this way ends like one whose retries ran
 * out, but without waiting for them.
 */
#include "control_fixture.h"

namespace corvane::testing {
namespace {

using PortVanishedTest = ControlTest;

TEST_F(PortVanishedTest, ClosesThePortAndSaysWhy) {
  StartUp();
  ASSERT_EQ(surface.Text(Control::Connection), "Disconnect");
  const int closes = port.closes;
  control->PortVanished();
  EXPECT_EQ(port.closes, closes + 1);
  EXPECT_FALSE(port.open);
  EXPECT_EQ(surface.memo, (std::vector<std::string>{"Comm Port Closed", "  Device disconnected"}));
  EXPECT_EQ(surface.Text(Control::Connection), "Connect");
  EXPECT_TRUE(surface.outcomes.empty()) << "no run was in progress";

  // The device is back: Connect opens it again.
  Forget();
  control->ToggleConnection();
  EXPECT_TRUE(port.open);
  EXPECT_EQ(surface.memo, std::vector<std::string>{"Port COM 1 open"});
  EXPECT_EQ(surface.Text(Control::Connection), "Disconnect");
}

TEST_F(PortVanishedTest, RunInProgressFailsAtOnceAsATimeout) {
  StartUp();
  Capture();
  Choose(WriteImage(std::string(24 * 3, '\x5a')));
  control->StartProgramming();
  Answer(4, kStatusLoaderMode);  // one block acknowledged, the second on its way
  Forget();
  surface.outcomes.clear();

  control->PortVanished();
  EXPECT_EQ(surface.memo, (std::vector<std::string>{"Comm Port Closed", "  Device disconnected",
                                                    "FAILED - Comms Timeout Error"}));
  EXPECT_EQ(surface.title, "Corvane ");
  EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{RunOutcome::TimedOut});
  EXPECT_FALSE(control->ImageOpen());
  EXPECT_FALSE(timer.enabled);
  EXPECT_FALSE(Inspect(*control).SupervisionArmed());
  EXPECT_TRUE(surface.Enabled(Control::CaptureTarget));
  // The image has three blocks and one was acknowledged, so the bar shows 1 of 3; the block on its
  // way does not count.
  ASSERT_FALSE(surface.progress.empty());
  EXPECT_EQ(surface.progress.back(), (FakeSurface::Progress{1, 3})) << "stays where it stopped";

  // A late answer to the last block cannot complete the run.
  Answer(4, kStatusLoaderMode);
  for (const auto& line : surface.memo) EXPECT_NE(line, "Programming Complete");
  EXPECT_EQ(surface.outcomes.size(), 1u);
  // Nothing was sent since Forget: neither the vanished port nor the late answer brings out
  // another block.
  EXPECT_TRUE(port.sent.empty());
}

}  // namespace
}  // namespace corvane::testing
