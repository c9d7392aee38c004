// The whole road, as an operator drives it: the window, the real serial port
// on a pseudo-terminal and the simulated target program beside it.

#include <signal.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "protocol/outgoing_records.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/window/window_testing.h"

namespace corvane::testing {
namespace {

// corvane-target as a child process: its first output line is its terminal.
class TargetProcess : public ChildProcess {
 public:
  explicit TargetProcess(const std::vector<std::string>& args)
      : ChildProcess(WithProgram(args), {}, ChildInput::Inherit, STDERR_FILENO) {}
  ~TargetProcess() { Stop(); }

  // The first line of its output, or empty after the deadline.
  std::string FirstLine() { return ReadLine(kDeadline).value_or(""); }

  // Stops it as the demo does; its exit status.
  int Stop() {
    Signal(SIGTERM);
    return Wait(kDeadline).value_or(-1);
  }

 private:
  static std::vector<std::string> WithProgram(const std::vector<std::string>& args) {
    std::vector<std::string> argv{CORVANE_TARGET_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
};

std::string MakeImage(const std::filesystem::path& path, int blocks, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(static_cast<std::size_t>(blocks * kBlockSize), '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  std::ofstream(path, std::ios::binary) << bytes;
  return bytes;
}

QString Hex4(int value) { return QString::number(value, 16).toUpper().rightJustified(4, u'0'); }

QStringList StatusLines(FormInFolder& window) { return window.LogText("Memo1").split(u'\n'); }

TEST(EndToEndTest, CaptureEraseProgramThenCloseDuringASecondRun) {
  TempFolder work;
  const auto link = work.Path() / "target";
  const auto output = work.Path() / "programmed.bin";
  // The target stays silent to the first capture request, so the request has
  // to be repeated before it is answered.
  TargetProcess target({"--link", link.string(), "--output", output.string(), "--silent", "1"});
  ASSERT_FALSE(target.FirstLine().empty());
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(link); }));

  // "COM 1" maps into an empty folder: the machine's own ports stay untouched.
  FormInFolder window;
  TForm1& form = *window.form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const auto button = [&](const char* name) { return window.Find<QPushButton>(name); };
  const auto click = [&](const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); };
  const auto statusHas = [&](const QString& line) { return StatusLines(window).contains(line); };

  // The operator types the port into Comms Port and presses Enter.
  QLineEdit* portField = window.Find<QComboBox>("CCommPort")->lineEdit();
  QTest::keyClick(portField, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(portField, QString::fromStdString(link.string()));
  QTest::keyClick(portField, Qt::Key_Return);
  const QString portOpen =
      QStringLiteral("Port %1 open").arg(QString::fromStdString(link.string()));
  EXPECT_EQ(StatusLines(window).back(), portOpen);
  EXPECT_EQ(button("connect")->text(), "Disconnect");

  // Capture Target: repeated every 500 ms until the target answers.
  click("Locate");
  EXPECT_TRUE(button("BStopCapture")->isEnabled());
  ASSERT_TRUE(WaitForWindow([&] { return statusHas("Device in Loader Mode"); }));
  EXPECT_GE(Inspect(form.Control()).SeqNumber(), 2);  // the first request went unanswered
  EXPECT_EQ(form.Surface().Lines(Log::ResponseLog).Count(), 1);
  const QStringList afterCapture = StatusLines(window);
  const qsizetype at = afterCapture.indexOf("Device in Loader Mode");
  ASSERT_GE(afterCapture.size(), at + 5);
  EXPECT_EQ(afterCapture[at + 1], "Target ID:              1234");
  EXPECT_EQ(afterCapture[at + 2],
            "Sequence #:             " + Hex4(Inspect(form.Control()).SeqNumber()));
  EXPECT_EQ(afterCapture[at + 3],
            "Target Status:          " + Hex4(Inspect(form.Control()).TargetStatus()));
  EXPECT_EQ(afterCapture.back(), QString(38, u'_'));
  EXPECT_TRUE(Inspect(form.Control()).TargetStatus() & 0x4000);
  EXPECT_FALSE(form.SupervisionTimer().Deadline().has_value());
  for (const char* name : {"BErase", "BEraseEE", "BErasePRG", "BResetTarget", "Locate"}) {
    EXPECT_TRUE(button(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(button("BStopCapture")->isEnabled());
  EXPECT_FALSE(button("BPicProgram")->isEnabled());  // no file chosen yet

  // Erase.
  click("BErase");
  EXPECT_FALSE(button("BErase")->isEnabled());
  ASSERT_TRUE(WaitForWindow([&] { return statusHas("Device Erased"); }));
  EXPECT_TRUE(button("BErase")->isEnabled());
  EXPECT_FALSE(form.SupervisionTimer().Deadline().has_value());

  // Choose the image; the dialog's answer is given by the test.
  const auto imagePath = work.Path() / "firmware.cry";
  const std::string image = MakeImage(imagePath, 40, 1);
  std::filesystem::path answer = imagePath;
  window.dialogAnswer = [&answer] { return std::optional<std::string>(answer.string()); };
  click("BPicSource");
  EXPECT_EQ(window.Find<QLineEdit>("EPicSource")->text().toStdString(), imagePath.string());
  EXPECT_TRUE(button("BPicProgram")->isEnabled());

  // Program PIC, to the end.
  std::optional<RunOutcome> outcome;
  form.Surface().SetRunEndedHook([&outcome](RunOutcome ended) { outcome = ended; });
  click("BPicProgram");
  // The image opened: the run says so as its command ends. (Whether it is
  // still open now is the engine's, which may already have run to the end.)
  EXPECT_EQ(StatusLines(window).back().toStdString(), "Programming from " + imagePath.string());
  ASSERT_TRUE(WaitForWindow([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, RunOutcome::Complete);
  EXPECT_TRUE(statusHas("Programming Complete"));
  EXPECT_FALSE(form.Control().ImageOpen());
  EXPECT_EQ(form.windowTitle(), "Corvane");
  EXPECT_EQ(Inspect(form.Control()).SeqNumber(), 40);
  EXPECT_EQ(ReadFile(output), image);
  EXPECT_TRUE(button("BPicProgram")->isEnabled());
  auto* progress = window.Find<QProgressBar>("ProgressBar1");
  EXPECT_EQ(progress->maximum(), 40);
  EXPECT_EQ(progress->value(), 40);
  EXPECT_EQ(progress->text(), "40 / 40 blocks, complete");

  // A second, long run; the window is closed while it is in progress.
  answer = work.Path() / "large.cry";
  MakeImage(answer, 5000, 2);
  click("BPicSource");
  click("BPicProgram");
  ASSERT_TRUE(WaitForWindow([&] { return Inspect(form.Control()).SeqNumber() >= 5; }));
  ASSERT_TRUE(form.Control().ImageOpen());
  QString statusAtClose;
  bool runningAtClose = false;
  QTimer::singleShot(0, &form, [&] {
    statusAtClose = window.LogText("Memo1");
    runningAtClose = form.Control().ImageOpen();
    form.close();
  });
  {
    Watchdog watchdog("the program did not end when its window was closed during a run");
    EXPECT_EQ(QApplication::exec(), 0);  // as main() runs it
  }
  EXPECT_TRUE(runningAtClose);
  EXPECT_FALSE(form.Receiving());
  EXPECT_FALSE(form.Port().IsOpen());
  QApplication::processEvents();
  EXPECT_EQ(window.LogText("Memo1"), statusAtClose);  // closing writes no message
  window.form.reset();

  EXPECT_EQ(target.Stop(), 0);  // the target saw nothing it could not handle
}

}  // namespace
}  // namespace corvane::testing
