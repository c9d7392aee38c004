#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "protocol/outgoing_records.h"
#include "protocol/response_records.h"
#include "window_testing.h"

namespace corvane::testing {
namespace {

// A name that leads to a terminal which is no serial port is refused before
// it is opened, and the operator is told why.
TEST(WindowPortNoticeTest, PtyMasterIsNotASerialPort) {
  FormInFolder window("/dev/ptmx");
  EXPECT_EQ(window.Find<QPushButton>("connect")->text(), "Connect");
  EXPECT_FALSE(window.form->Port().IsOpen());
  const QStringList status = window.LogText("Memo1").split(u'\n');
  EXPECT_EQ(status.mid(status.indexOf("Could not open Comm Port COM 1")),
            (QStringList{"Could not open Comm Port COM 1", "  Not a serial port",
                         QString::fromStdString("  COM 1 is " +
                                                (window.devices.Path() / "ttyS0").string())}));
}

// An adapter pulled out while the port is open: the operator is told once,
// the button offers Connect, and Connect opens the device when it is back.
TEST(WindowVanishTest, UnpluggedDeviceIsToldAndConnectOpensItAgain) {
  auto pty = std::make_unique<PtyPair>();
  FormInFolder window(pty->SlavePath());
  auto* connect = window.Find<QPushButton>("connect");
  ASSERT_EQ(connect->text(), "Disconnect");
  const int before = window.form->Surface().Lines(Log::StatusLog).Count();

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
      WaitForWindow([&] { return window.form->Surface().Lines(Log::ResponseLog).Count() == 1; }));
  EXPECT_TRUE(window.LogText("DataResponse").endsWith(" heard"));
  EXPECT_EQ(window.LogText("Memo1").count("Device disconnected"), 1);
}

// The notice of a vanish comes queued behind the lines of the port. When it
// is handled only after the operator has reconnected to another port, it
// leaves that port alone.
TEST(WindowVanishTest, ALateNoticeLeavesTheNewPortOpen) {
  auto pty = std::make_unique<PtyPair>();
  FormInFolder window(pty->SlavePath());
  auto* connect = window.Find<QPushButton>("connect");
  pty->CloseMaster();
  ASSERT_TRUE(WaitForWindow([&] { return connect->text() == "Connect"; }));

  PtyPair other;
  auto* port = window.Find<QComboBox>("CCommPort");
  port->setEditText(QString::fromStdString(other.SlavePath()));
  connect->click();
  ASSERT_TRUE(window.form->Port().IsOpen());
  const int before = window.form->Surface().Lines(Log::StatusLog).Count();
  window.form->DeviceVanishNotice();
  EXPECT_TRUE(window.form->Port().IsOpen());
  EXPECT_EQ(connect->text(), "Disconnect");
  EXPECT_EQ(window.form->Surface().Lines(Log::StatusLog).Count(), before);
  ASSERT_TRUE(other.Write("still here\r\n"));
  EXPECT_TRUE(
      WaitForWindow([&] { return window.LogText("DataResponse").endsWith(" still here"); }));
}

TEST(WindowVanishTest, RunInProgressFailsAtOnce) {
  PtyPair pty;
  TempFolder images;
  FormInFolder window(pty.SlavePath());
  TForm1& form = *window.form;

  ASSERT_NO_FATAL_FAILURE(window.Capture(pty));
  ASSERT_NO_FATAL_FAILURE(
      window.ChooseImage((images.Path() / "image.cry").string(), kBlockSize * 4));
  window.Find<QPushButton>("BPicProgram")->click();
  ASSERT_TRUE(form.Control().ImageOpen());
  ASSERT_EQ(pty.Read(kDataRecordLength).size(), static_cast<std::size_t>(kDataRecordLength));

  pty.CloseMaster();
  ASSERT_TRUE(WaitForWindow([&] { return !form.Control().ImageOpen(); }));
  const QStringList status = window.LogText("Memo1").split(u'\n');
  ASSERT_GE(status.size(), 3);
  EXPECT_EQ(status.mid(status.size() - 3), (QStringList{"Comm Port Closed", "  Device disconnected",
                                                        "FAILED - Comms Timeout Error"}));
  EXPECT_FALSE(status.contains("Programming Complete"));
  EXPECT_EQ(form.windowTitle(), "Corvane ");
  EXPECT_FALSE(form.SupervisionTimer().Deadline().has_value());
  EXPECT_EQ(window.Find<QPushButton>("connect")->text(), "Connect");
}

}  // namespace
}  // namespace corvane::testing
