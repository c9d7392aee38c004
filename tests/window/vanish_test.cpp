#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>

#include "window_testing.h"

namespace corvane::testing {
namespace {

// An adapter pulled out while the port is open: the operator is told once,
// the button offers Connect, and Connect opens the device when it is back.
TEST(WindowVanishTest, UnpluggedDeviceIsToldAndConnectOpensItAgain) {
  auto pty = std::make_unique<PtyPair>();
  FormInFolder window(pty->SlavePath());
  auto* connect = window.Find<QPushButton>("connect");
  ASSERT_EQ(connect->text(), "Disconnect");
  const int before = window.form->Surface().Lines(Log::Memo1).Count();

  pty->CloseMaster();
  ASSERT_TRUE(WaitForWindow([&] { return connect->text() == "Connect"; }));
  EXPECT_FALSE(window.form->Port().IsOpen());
  EXPECT_EQ(window.LogText("Memo1").split(u'\n').mid(before),
            (QStringList{"Comm Port Closed", "  Device disconnected"}));

  // Back: "COM 1" now leads to the new device.
  pty = std::make_unique<PtyPair>();
  const auto link = window.devices.Path() / "ttyS0";
  std::filesystem::remove(link);
  std::filesystem::create_symlink(pty->SlavePath(), link);
  connect->click();
  EXPECT_EQ(connect->text(), "Disconnect");
  EXPECT_TRUE(window.LogText("Memo1").endsWith("Port COM 1 open"));
  ASSERT_TRUE(pty->Write("heard\r\n"));
  ASSERT_TRUE(
      WaitForWindow([&] { return window.form->Surface().Lines(Log::DataResponse).Count() == 1; }));
  EXPECT_TRUE(window.LogText("DataResponse").endsWith(" heard"));
  EXPECT_EQ(window.LogText("Memo1").count("Device disconnected"), 1);
}

}  // namespace
}  // namespace corvane::testing
