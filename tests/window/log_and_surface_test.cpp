// The logs' line cap, the surface over the widgets, the bindings of the
// selectors, buttons and timer.

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <fstream>
#include <optional>

#include "protocol/outgoing_records.h"
#include "protocol/response_records.h"
#include "window/add_log_line.h"
#include "window_testing.h"

namespace corvane::testing {
namespace {

struct CapCase {
  const char* what;
  std::vector<std::string> lines;  // appended in order, after a clear
  int count;
  const char* first;  // nullptr: the log is empty
  const char* last;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.what; }

std::vector<std::string> Numbered(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

class LogCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(LogCapTest, HoldsAtMost101Lines) {
  const CapCase& c = GetParam();
  QPlainTextEdit view(QStringLiteral("design text"));
  LogLines log(view);
  ASSERT_EQ(log.Count(), 1);
  log.Clear();
  ASSERT_EQ(log.Count(), 0);
  for (const std::string& line : c.lines) log.AddLogLine(QString::fromStdString(line));

  EXPECT_EQ(log.Count(), c.count);
  const QTextDocument& doc = *view.document();
  if (c.first == nullptr) {
    EXPECT_TRUE(doc.isEmpty());
    return;
  }
  EXPECT_EQ(doc.blockCount(), c.count);
  EXPECT_EQ(doc.firstBlock().text().toStdString(), c.first);
  EXPECT_EQ(doc.lastBlock().text().toStdString(), c.last);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LogCapTest,
    ::testing::Values(
        CapCase{"Empty", {}, 0, nullptr, nullptr},
        // Not an empty line before it: an empty document has one block.
        CapCase{"OneLine", {"x"}, 1, "x", "x"},
        // An empty line is a line of its own.
        CapCase{"EmptyLineFirst", {"", "b"}, 2, "", "b"},
        CapCase{"EmptyLinesOnly", {"", "", ""}, 3, "", ""},
        CapCase{"Exactly101", Numbered(101), 101, "line 1", "line 101"},
        CapCase{"OneMore", Numbered(102), 101, "line 2", "line 102"},
        CapCase{"Many", Numbered(250), 101, "line 150", "line 250"},
        // A lone CR or LF in a received line keeps it one line.
        CapCase{"LineBreaksInside", {"a\nb", "c\rd", "e\r\nf"}, 3, "a\u240Ab", "e\u240D\u240Af"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(LogLinesTest, ClearAfterTheCapStartsAfresh) {
  QPlainTextEdit view;
  LogLines log(view);
  for (int i = 0; i < 150; ++i) log.AddLogLine(QStringLiteral("old"));
  log.Clear();
  log.AddLogLine(QStringLiteral("new"));
  EXPECT_EQ(log.Count(), 1);
  EXPECT_EQ(view.toPlainText(), "new");
  // Nothing the program writes can be undone: no history grows with the log.
  EXPECT_FALSE(view.document()->isUndoRedoEnabled());
}

// A window with "COM 1" on a pseudo-terminal, shown.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.form.get()));
  }
  TForm1& Form() { return *window.form; }
  QPushButton* Button(const char* name) { return window.Find<QPushButton>(name); }
  int StatusLines() { return Form().Surface().Lines(Log::StatusLog).Count(); }
  QString LastStatusLine() {
    return window.Find<QPlainTextEdit>("Memo1")->document()->lastBlock().text();
  }

  PtyPair pty;
  FormInFolder window{pty.SlavePath()};
};

// What the wire carried is what both logs show: each byte as the character
// with its code, whatever it is; a lone CR or LF as its symbol, so the line
// stays one line of the log.
TEST_F(WindowTest, ReceivedBytesAreShownAsReceivedInBothLogs) {
  struct Case {
    const char* what;
    std::string line;
    QString shown;
  };
  const std::vector<Case> cases{
      {"high bytes", "caf\xE9 \xA0\xFF\x80", QStringLiteral(u"caf\u00E9 \u00A0\u00FF\u0080")},
      {"UTF-8 taken byte by byte", "\xC3\xA9", QStringLiteral(u"\u00C3\u00A9")},
      {"a NUL", std::string("a\0b", 3), QString(u'a') + QChar(0) + QChar(u'b')},
      {"a lone CR", "x\ry\xB5", QStringLiteral(u"x\u240Dy\u00B5")},
      {"a lone LF", "\nz", QStringLiteral(u"\u240Az")},
  };
  QPlainTextEdit* response = window.Find<QPlainTextEdit>("DataResponse");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Button("BClearStatus")->click();
    ASSERT_TRUE(pty.Write(c.line + "\r\n"));
    ASSERT_TRUE(WaitForWindow([&] { return StatusLines() == 1; }));
    const QString logged = response->document()->lastBlock().text();
    EXPECT_EQ(logged.mid(9), c.shown) << logged.toStdString();
    EXPECT_EQ(LastStatusLine(), QStringLiteral("Invalid Record Received ->") + c.shown);
  }
}

TEST_F(WindowTest, SurfaceSetsAndReadsEveryControl) {
  const std::pair<Control, const char*> controls[] = {
      {Control::CaptureTarget, "Locate"},      {Control::StopCapture, "BStopCapture"},
      {Control::EraseAll, "BErase"},           {Control::EraseData, "BEraseEE"},
      {Control::EraseProgram, "BErasePRG"},    {Control::ResetTarget, "BResetTarget"},
      {Control::ProgramTarget, "BPicProgram"}, {Control::ChooseFile, "BPicSource"},
      {Control::Connection, "connect"},        {Control::ImagePath, "EPicSource"},
  };
  WidgetSurface& surface = Form().Surface();
  const int before = StatusLines();
  for (const auto& [control, name] : controls) {
    SCOPED_TRACE(name);
    QWidget* widget = window.Find<QWidget>(name);
    surface.SetEnabled(control, false);
    EXPECT_FALSE(widget->isEnabled());
    surface.SetEnabled(control, true);
    EXPECT_TRUE(widget->isEnabled());
    surface.SetText(control, std::string("text of ") + name);
  }
  EXPECT_EQ(Button("Locate")->text(), "text of Locate");
  EXPECT_EQ(window.Find<QLineEdit>("EPicSource")->text(), "text of EPicSource");
  EXPECT_EQ(Button("connect")->text(), "text of connect");
  // Texts the program sets are not the operator's edits: no reopen.
  QApplication::processEvents();
  EXPECT_EQ(StatusLines(), before);

  surface.SetTitle("Corvane ");
  EXPECT_EQ(Form().windowTitle(), "Corvane ");
}

// Typed text applies when the operator pauses or presses Enter, once; a
// choice from the list at once. The pause runs on the test's clock, not waited.
TEST_F(WindowTest, TypedTextAppliesOnAPauseOrEnterAndAChoiceAtOnce) {
  DrivenPause& pause = *window.pause;
  const auto expire = [&] { pause.Advance(kTypingPause); };
  for (const char* name : {"CBaudRate", "CCommPort"}) {
    SCOPED_TRACE(name);
    auto* combo = window.Find<QComboBox>(name);
    const QString text = combo->currentText();
    // Appending to "115200" keeps a number; appending to "COM 1" gives
    // "COM 11": neither is tried while the operator types.
    const auto typeAndUndo = [&] {
      QTest::keyClick(combo->lineEdit(), Qt::Key_End);
      QTest::keyClicks(combo->lineEdit(), QStringLiteral("1"));
      EXPECT_EQ(combo->currentText(), text + "1");
      QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
      EXPECT_EQ(combo->currentText(), text);
    };
    int before = StatusLines();
    typeAndUndo();
    EXPECT_EQ(StatusLines(), before);
    EXPECT_EQ(pause.Left(), kTypingPause);
    expire();
    EXPECT_EQ(StatusLines(), before + 1);
    EXPECT_EQ(LastStatusLine(), "Port COM 1 open");
    expire();  // a later pause with nothing typed since applies nothing
    EXPECT_EQ(StatusLines(), before + 1);

    before = StatusLines();
    typeAndUndo();
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(StatusLines(), before + 1);
    EXPECT_FALSE(pause.IsActive());
    expire();
    EXPECT_EQ(StatusLines(), before + 1);

    // Choosing from the list applies at once, and what was typed before it
    // is not applied a second time.
    before = StatusLines();
    typeAndUndo();
    QTest::keyClick(combo, Qt::Key_Down);
    const int afterChoice = StatusLines();
    EXPECT_GT(afterChoice, before);  // "COM 2" is missing: a reason line too
    EXPECT_FALSE(pause.IsActive());
    expire();
    EXPECT_EQ(StatusLines(), afterChoice);
    combo->setEditText(text);
  }
  QTest::keyClick(window.Find<QComboBox>("CBaudRate"), Qt::Key_Down);
  EXPECT_EQ(LastStatusLine(), "Port COM 1 open");
}

// Disconnect pressed while typed text waits for its pause: the port stays
// closed, and Connect later opens what was typed, once.
TEST_F(WindowTest, DisconnectWhileTypingKeepsThePortClosed) {
  QLineEdit* speed = window.Find<QComboBox>("CBaudRate")->lineEdit();
  QTest::keyClick(speed, Qt::Key_Backspace);
  QTest::keyClicks(speed, QStringLiteral("1"));  // "115201"
  ASSERT_TRUE(window.pause->IsActive());
  Button("connect")->click();
  EXPECT_EQ(LastStatusLine(), "Comm Port Closed");
  EXPECT_FALSE(window.pause->IsActive());
  const int closed = StatusLines();
  window.pause->Advance(kTypingPause);
  EXPECT_EQ(StatusLines(), closed);
  EXPECT_FALSE(Form().Port().IsOpen());

  QTest::keyClicks(speed, QStringLiteral("0"));  // typed while closed, then Connect
  Button("connect")->click();
  EXPECT_EQ(StatusLines(), closed + 1);
  EXPECT_EQ(LastStatusLine(), "Port COM 1 open");
  window.pause->Advance(kTypingPause);
  EXPECT_EQ(StatusLines(), closed + 1);
}

// What is typed between pauses, and the status lines it leaves: only the
// names the operator paused on or confirmed are ever opened.
struct TypingCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> steps;  // typed; then "pause", "enter" or ""
  std::vector<const char*> opened;                         // names reported, in order
};

void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.what; }

// The status log's lines from line `from` on.
std::vector<std::string> StatusLinesFrom(const FormInFolder& window, int from) {
  std::vector<std::string> lines;
  const QStringList all = window.LogText("Memo1").split(u'\n');
  for (qsizetype i = from; i < all.size(); ++i) lines.push_back(all[i].toStdString());
  return lines;
}

class TypingTest : public ::testing::TestWithParam<TypingCase> {};

TEST_P(TypingTest, OpensOnlyWhatThePauseOrEnterConfirms) {
  const TypingCase& c = GetParam();
  PtyPair one, ten;
  TempFolder links;
  std::filesystem::create_symlink(one.SlavePath(), links.Path() / "ttyUSB1");
  std::filesystem::create_symlink(ten.SlavePath(), links.Path() / "ttyUSB10");
  FormInFolder window;  // "COM 1" is missing
  TForm1& form = *window.form;
  QLineEdit* field = window.Find<QComboBox>("CCommPort")->lineEdit();
  const int before = form.Surface().Lines(Log::StatusLog).Count();

  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  for (const auto& [typed, then] : c.steps) {
    std::string text = typed;
    if (text.starts_with('@')) text.replace(0, 1, links.Path().string() + "/");
    QTest::keyClicks(field, QString::fromStdString(text));
    if (std::string_view(then) == "pause") {
      window.pause->Advance(kTypingPause);
    } else if (std::string_view(then) == "enter") {
      QTest::keyClick(field, Qt::Key_Return);
    }
  }
  std::vector<std::string> expected;
  for (const char* name : c.opened) {
    expected.push_back("Port " + links.Path().string() + "/" + name + " open");
  }
  EXPECT_EQ(StatusLinesFrom(window, before), expected);
}

// The typed text starts with '@', which stands for the test's folder.
INSTANTIATE_TEST_SUITE_P(
    Pauses, TypingTest,
    ::testing::Values(
        TypingCase{"NoPauseOpensNothing", {{"@ttyUSB1", ""}, {"0", ""}}, {}},
        TypingCase{"PauseAfterTheName", {{"@ttyUSB1", ""}, {"0", "pause"}}, {"ttyUSB10"}},
        TypingCase{"EnterAfterTheName", {{"@ttyUSB10", "enter"}}, {"ttyUSB10"}},
        TypingCase{
            "PauseInTheMiddle", {{"@ttyUSB1", "pause"}, {"0", "pause"}}, {"ttyUSB1", "ttyUSB10"}},
        TypingCase{
            "EnterThenAPauseOpensOnce", {{"@ttyUSB10", "enter"}, {"", "pause"}}, {"ttyUSB10"}}),
    [](const auto& info) { return std::string(info.param.what); });

// A name typed a key at a time, each gap shorter than the pause, through the
// window's own bindings on the test's clock: the pause counts from the last
// key, so no prefix is ever opened, and the name opens a pause after its last key.
class TypingGapTest : public ::testing::TestWithParam<int> {};

TEST_P(TypingGapTest, ThePauseCountsFromTheLastKey) {
  using namespace std::chrono_literals;
  const std::chrono::milliseconds gap(GetParam());
  PtyPair adapter;
  TempFolder links;
  const std::string name = (links.Path() / "ttyUSB10").string();
  std::filesystem::create_symlink(adapter.SlavePath(), name);
  FormInFolder window;  // "COM 1" is missing
  QLineEdit* field = window.Find<QComboBox>("CCommPort")->lineEdit();
  const int before = window.form->Surface().Lines(Log::StatusLog).Count();

  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  for (const char key : name) {
    QTest::keyClicks(field, QString(QChar::fromLatin1(key)));
    window.pause->Advance(gap);
    ASSERT_EQ(StatusLinesFrom(window, before), std::vector<std::string>())
        << "opened after " << field->text().toStdString();
  }
  ASSERT_EQ(field->text().toStdString(), name);
  window.pause->Advance(kTypingPause - gap - 1ms);
  EXPECT_EQ(StatusLinesFrom(window, before), std::vector<std::string>());
  window.pause->Advance(1ms);
  EXPECT_EQ(StatusLinesFrom(window, before), std::vector<std::string>{"Port " + name + " open"});
}

INSTANTIATE_TEST_SUITE_P(Gaps, TypingGapTest, ::testing::Values(300, 499),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

// The Comms Port list: "COM 1" … "COM 16", then the ports present, listed
// afresh each time it opens; choosing one opens it at once.
TEST(PortListTest, ListedEachTimeTheListOpensAndChosenAtOnce) {
  PtyPair adapter;
  TempFolder links;
  const std::string usb = (links.Path() / "ttyUSB0").string();
  std::filesystem::create_symlink(adapter.SlavePath(), usb);
  std::vector<SerialPortInfo> present;
  int listings = 0;
  FormInFolder window({}, [&](TForm1::Setup& setup) {
    setup.listPorts = [&] {
      ++listings;
      return present;
    };
  });
  auto* combo = window.Find<QComboBox>("CCommPort");
  window.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.form.get()));
  const auto items = [&] {
    std::vector<std::string> all;
    for (int i = 0; i < combo->count(); ++i) all.push_back(combo->itemText(i).toStdString());
    return all;
  };
  std::vector<std::string> com;
  for (int i = 1; i <= 16; ++i) com.push_back("COM " + std::to_string(i));

  EXPECT_EQ(items(), com);  // nothing listed before the list is opened
  const int startUpLines = window.form->Surface().Lines(Log::StatusLog).Count();
  const QString typed = combo->currentText();
  struct Listing {
    std::vector<SerialPortInfo> present;
    std::vector<std::string> after;  // what follows "COM 16"
  };
  const SerialPortInfo listedUsb = ListedPort(usb);
  const Listing cases[] = {
      {{listedUsb, ListedPort("/dev/ttyACM0")}, {usb, "/dev/ttyACM0"}},
      {{}, {}},  // the adapter was pulled
      // No entry twice, none empty; "COM 3" already names ttyS2.
      {{listedUsb, listedUsb, ListedPort("/dev/ttyS2", 3), ListedPort(""),
        ListedPort("/dev/ttyS16", 17)},
       {usb, "/dev/ttyS16"}},
  };
  for (const Listing& listing : cases) {
    present = listing.present;
    combo->showPopup();
    combo->hidePopup();
    std::vector<std::string> expected = com;
    expected.insert(expected.end(), listing.after.begin(), listing.after.end());
    EXPECT_EQ(items(), expected);
    EXPECT_EQ(combo->currentText(), typed);  // refreshing changes nothing the operator sees
  }
  EXPECT_EQ(listings, 3);
  EXPECT_EQ(window.form->Surface().Lines(Log::StatusLog).Count(), startUpLines);

  // Choosing the adapter from the open list opens it, without a pause.
  combo->showPopup();
  ASSERT_TRUE(WaitForWindow([&] { return combo->view()->isVisible(); }));
  combo->view()->setCurrentIndex(combo->model()->index(16, 0));
  QTest::keyClick(combo->view(), Qt::Key_Return);
  EXPECT_EQ(combo->currentText().toStdString(), usb);
  EXPECT_EQ(window.LogText("Memo1").split(u'\n').back().toStdString(), "Port " + usb + " open");
  EXPECT_FALSE(window.pause->IsActive());
}

TEST_F(WindowTest, ClearDisplaysEmptiesBothLogsAndNothingElse) {
  Button("Locate")->click();  // something in the state to keep
  ASSERT_TRUE(pty.Write("hello\r\n"));
  ASSERT_TRUE(WaitForWindow([&] { return Form().Surface().Lines(Log::ResponseLog).Count() == 1; }));
  std::map<QWidget*, bool> enabled;
  for (QWidget* w : Form().findChildren<QWidget*>()) enabled[w] = w->isEnabled();
  const QString title = Form().windowTitle();
  const bool timerActive = Form().SupervisionTimer().Deadline().has_value();

  Button("BClearStatus")->click();
  EXPECT_EQ(window.LogText("Memo1"), "");
  EXPECT_EQ(window.LogText("DataResponse"), "");
  EXPECT_EQ(Form().Surface().Lines(Log::StatusLog).Count(), 0);
  EXPECT_EQ(Form().Surface().Lines(Log::ResponseLog).Count(), 0);
  for (QWidget* w : Form().findChildren<QWidget*>()) {
    EXPECT_EQ(w->isEnabled(), enabled[w]) << w->objectName().toStdString();
  }
  EXPECT_EQ(Form().windowTitle(), title);
  EXPECT_EQ(Form().SupervisionTimer().Deadline().has_value(), timerActive);
  EXPECT_TRUE(Form().Port().IsOpen());
}

TEST_F(WindowTest, ButtonsReachTheirHandlers) {
  // Capture: the timer is armed for 500 ms and a record goes out.
  Button("Locate")->click();
  EXPECT_TRUE(Form().SupervisionTimer().Deadline().has_value());
  EXPECT_EQ(Form().SupervisionTimer().Interval(), kCaptureIntervalMs);
  EXPECT_EQ(Inspect(Form().Control()).SupervisionRole(), Supervision::CaptureRepeat);
  EXPECT_TRUE(Button("BStopCapture")->isEnabled());
  EXPECT_EQ(pty.Read(kCommandRecordLength).size(), static_cast<std::size_t>(kCommandRecordLength));
  // The timer's expiry, driven directly, repeats the request.
  Form().ExpireSupervision();
  EXPECT_EQ(Inspect(Form().Control()).Records().SeqNumber, 2);
  EXPECT_EQ(pty.Read(kCommandRecordLength).size(), static_cast<std::size_t>(kCommandRecordLength));
  Button("BStopCapture")->click();
  EXPECT_FALSE(Form().SupervisionTimer().Deadline().has_value());
  EXPECT_FALSE(Button("BStopCapture")->isEnabled());

  // The hidden simulated capture, then the erase buttons arm the watchdog.
  Button("Button1")->click();
  EXPECT_TRUE(Button("BErase")->isEnabled());
  const std::pair<const char*, int> erases[] = {
      {"BErase", kCmdEraseAll}, {"BEraseEE", kCmdEraseData}, {"BErasePRG", kCmdEraseProgram}};
  for (const auto& [name, code] : erases) {
    Button("Button1")->click();
    Button(name)->click();
    EXPECT_EQ(Inspect(Form().Control()).SupervisionRole(), Supervision::EraseWatchdog) << name;
    EXPECT_EQ(Form().SupervisionTimer().Interval(), kEraseWatchdogMs) << name;
    const std::string record = pty.Read(kCommandRecordLength);
    ASSERT_EQ(record.size(), static_cast<std::size_t>(kCommandRecordLength)) << name;
    EXPECT_EQ(record.substr(7, 2), "0" + std::to_string(code)) << record;
  }
  Form().ExpireSupervision();
  EXPECT_EQ(LastStatusLine(), "ERROR - No response to ERASE command");

  Button("BResetTarget")->click();
  EXPECT_EQ(pty.Read(kCommandRecordLength).size(), static_cast<std::size_t>(kCommandRecordLength));

  // Connect / Disconnect.
  Button("connect")->click();
  EXPECT_EQ(LastStatusLine(), "Comm Port Closed");
  EXPECT_EQ(Button("connect")->text(), "Connect");
  Button("connect")->click();
  EXPECT_EQ(LastStatusLine(), "Port COM 1 open");
  EXPECT_EQ(Button("connect")->text(), "Disconnect");
}

TEST_F(WindowTest, FileChoiceIsTheDialogsAnswer) {
  std::optional<std::string> answer = "/some/image.cry";
  int runs = 0;
  window.dialogAnswer = [&] {
    ++runs;
    return answer;
  };
  // The target reports loader mode, so a chosen file enables Program PIC.
  Button("Locate")->click();
  ASSERT_EQ(pty.Read(kCommandRecordLength).size(), static_cast<std::size_t>(kCommandRecordLength));
  ASSERT_TRUE(pty.Write(BuildResponseRecord("1234", 1, 3, kStatusLoaderMode) + "\r\n"));
  ASSERT_TRUE(
      WaitForWindow([&] { return Inspect(Form().Control()).TargetStatus() == kStatusLoaderMode; }));
  EXPECT_FALSE(Button("BPicProgram")->isEnabled());
  Button("BPicSource")->click();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(window.Find<QLineEdit>("EPicSource")->text(), "/some/image.cry");
  EXPECT_TRUE(Inspect(Form().Control()).FileSelected());
  EXPECT_TRUE(Button("BPicProgram")->isEnabled());

  answer.reset();  // the operator cancels
  Button("BPicSource")->click();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(window.Find<QLineEdit>("EPicSource")->text(), "");
  EXPECT_FALSE(Inspect(Form().Control()).FileSelected());
}

// Return typed while the dialog's completion list is up accepts the dialog
// but can leave the list open as a popup, which would swallow the operator's
// next click on the window. The real dialog is accepted here with a popup of
// its own still open: the choice arrives and no popup is left behind.
TEST(OpenDialogTest, AcceptedDialogLeavesNoPopupBehind) {
  FormInFolder window({}, [](TForm1::Setup& setup) { setup.openDialog = nullptr; });
  window.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.form.get()));
  TempFolder folder;
  const std::string image = (folder.Path() / "image.cry").string();
  std::ofstream(image) << "x";
  QTimer::singleShot(0, [&] {
    auto* dialog = window.Find<QFileDialog>("OpenDialog1");
    auto* popup = new QFrame(dialog, Qt::Popup);
    popup->show();
    dialog->selectFile(QString::fromStdString(image));
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  });
  window.Find<QPushButton>("BPicSource")->click();
  EXPECT_EQ(window.Find<QLineEdit>("EPicSource")->text().toStdString(), image);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// A handler that fails leaves one status-log line; nothing reaches Qt's
// event loop, and the window goes on working.
TEST_F(WindowTest, AFailingHandlerIsReportedInTheStatusLog) {
  window.dialogAnswer = []() -> std::optional<std::string> {
    throw std::runtime_error("dialog failed");
  };
  const int before = StatusLines();
  QTest::mouseClick(Button("BPicSource"), Qt::LeftButton);
  EXPECT_EQ(StatusLines(), before + 1);
  EXPECT_EQ(LastStatusLine(), "ERROR - dialog failed");
  Button("connect")->click();
  EXPECT_EQ(LastStatusLine(), "Comm Port Closed");
}

// The window shows the engine's control states up to a frame late: Erase
// clicked twice before the window has applied its disabling. The engine
// knows it disabled Erase and ignores the second click: one erase goes out.
TEST(ClickRaceTest, AClickAfterTheEngineDisabledItsControlIsIgnored) {
  PtyPair pty;
  FormInFolder window(pty.SlavePath(), [](TForm1::Setup& setup) { setup.settleCommands = false; });
  ASSERT_NO_FATAL_FAILURE(window.Capture(pty));
  ASSERT_TRUE(window.form->Settle());
  pty.Drain();
  const int capturedSeq = Inspect(window.form->Control()).SeqNumber();
  auto* erase = window.Find<QPushButton>("BErase");
  ASSERT_TRUE(erase->isEnabled());

  erase->click();
  ASSERT_EQ(pty.Read(kCommandRecordLength).size(), static_cast<std::size_t>(kCommandRecordLength));
  ASSERT_TRUE(window.form->Core().WaitUntilIdle(kDeadline));
  // The engine has disabled Erase; the window, whose event loop has not run
  // since, still shows it enabled.
  ASSERT_TRUE(erase->isEnabled());
  erase->click();
  ASSERT_TRUE(window.form->Core().WaitUntilIdle(kDeadline));
  EXPECT_EQ(pty.Drain(), 0u) << "the second click sent a second erase";
  EXPECT_EQ(Inspect(window.form->Control()).SeqNumber(), capturedSeq + 1);
  ASSERT_TRUE(WaitForWindow([&] { return !erase->isEnabled(); }));
}

}  // namespace
}  // namespace corvane::testing
