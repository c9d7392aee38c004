// The window against its layout table: every control by object name.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QAccessible>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "tests/serial/fake_console.h"
#include "window_testing.h"

namespace corvane::testing {
namespace {

// What one control must look like. Positions are relative to the parent, as QWidget::geometry()
// reports them, so the two logs, children of the window, carry window coordinates though they lie
// over panels.
struct Row {
  const char* name;
  const char* className;
  const char* parent;
  int left, top, width, height;
  // A null text is not compared. Memo1 needs this because the status log already holds a line
  // about the port once the window is up.
  const char* text;
  int tab;  // within the parent; -1 for controls outside the tab order
  bool visible;
  // Holds with the port open and with it missing: StartupTest checks this column in both cases.
  bool enabledAfterStartup;
};

// clang-format off
const Row kLayout[] = {
  {"TCommPort",    "QLabel",         "Form1",  16,   8,  76,  16, "Comms Port:",           -1, true,  true},
  {"CCommPort",    "QComboBox",      "Form1", 104,   5,  81,  21, "COM 1",                  5, true,  true},
  {"TBaudRate",    "QLabel",         "Form1", 200,   8,  67,  16, "Baud Rate:",            -1, true,  true},
  {"CBaudRate",    "QComboBox",      "Form1", 272,   5,  81,  21, "115200",                 4, true,  true},
  {"connect",      "QPushButton",    "Form1", 376,   5,  81,  21, "Disconnect",             6, true,  true},
  {"Button1",      "QPushButton",    "Form1", 472,   8, 105,  17, "Simulate Capture",       7, false, true},
  {"Panel2",       "QFrame",         "Form1",   8,  32, 465, 393, "",                       3, true,  true},
  {"Panel3",       "QFrame",         "Panel2",  8,   8, 449,  78, "",                       0, true,  true},
  {"Label1",       "QLabel",         "Panel3",  8,   4, 132,  16, "Encrypted Source FIle", -1, true,  true},
  {"BPicSource",   "QPushButton",    "Panel3",  7,  26,  26,  18, "File",                   0, true,  true},
  {"EPicSource",   "QLineEdit",      "Panel3", 40,  24, 401,  21, "",                       1, true,  true},
  {"BErase",       "QPushButton",    "Panel2", 56,  58,  73,  21, "Erase",                  2, true,  false},
  {"BEraseEE",     "QPushButton",    "Panel2", 152, 58,  80,  21, "Erase Data",             3, true,  false},
  {"BErasePRG",    "QPushButton",    "Panel2", 256, 58,  80,  21, "Erase Program",          4, true,  false},
  {"BPicProgram",  "QPushButton",    "Panel2", 360, 58,  80,  21, "Program PIC",            1, true,  false},
  {"Label2",       "QLabel",         "Panel2", 10, 100, 109,  16, "Target Response:",      -1, true,  true},
  {"ProgressBar1", "QProgressBar",   "Panel2", 130, 100, 327, 16, "",                      -1, true,  true},
  {"DataResponse", "QPlainTextEdit", "Form1",  16, 152, 449, 265, "",                       1, true,  true},
  {"Panel1",       "QFrame",         "Form1", 480,  32, 345, 393, "",                       2, true,  true},
  {"Label9",       "QLabel",         "Panel1", 10,  12, 118,  16, "Programmer Status:",    -1, true,  true},
  {"Memo1",        "QPlainTextEdit", "Form1", 488,  64, 329, 297, nullptr,                  0, true,  true},
  {"Locate",       "QPushButton",    "Panel1", 60, 336,  96,  21, "Capture Target",         2, true,  true},
  {"BResetTarget", "QPushButton",    "Panel1", 190, 336, 96,  21, "Reset Target",           0, true,  true},
  {"BStopCapture", "QPushButton",    "Panel1", 60, 362,  96,  21, "Stop Capture",           3, true,  false},
  {"BClearStatus", "QPushButton",    "Panel1", 190, 362, 97,  21, "Clear Displays",         1, true,  true},
};
// clang-format on

bool IsPanel(const Row& row) { return std::string_view(row.className) == "QFrame"; }

// Reads what a control shows, whatever its class. A panel has no text and falls through to the
// empty string, which is what its row in the table holds.
QString TextOf(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* log = qobject_cast<QPlainTextEdit*>(widget)) return log->toPlainText();
  if (auto* bar = qobject_cast<QProgressBar*>(widget)) return bar->text();
  return {};
}

// The order Tab visits the controls: within each parent by tab number,
// entering a panel walks its children first.
void ExpectedChain(const std::string& parent, std::vector<std::string>& chain) {
  // The map sorts by tab number, so the order of the rows in the table does not matter. Tab
  // numbers must be unique within a parent: a second row with the same number would replace the
  // first and drop it from the chain.
  std::map<int, const Row*> children;
  for (const Row& row : kLayout) {
    if (row.parent == parent && row.tab >= 0) children[row.tab] = &row;
  }
  for (const auto& [tab, row] : children) {
    // A panel is not a stop itself; its children take its place. For Form1 this gives Memo1,
    // DataResponse, then Panel1's BResetTarget, BClearStatus, Locate and BStopCapture, then
    // Panel2, which starts with Panel3's BPicSource and EPicSource.
    if (IsPanel(*row)) {
      ExpectedChain(row->name, chain);
    } else {
      chain.emplace_back(row->name);
    }
  }
}

// Builds a new window for each test, so a test may click or open things without disturbing the
// next.
class LayoutTest : public ::testing::Test {
 protected:
  // Declared before the window, which needs its path, and so destroyed after it: the terminal
  // outlives the form that has it open.
  PtyPair pty;
  FormInFolder window{pty.SlavePath()};  // "COM 1" opens, as on the design
};

TEST_F(LayoutTest, EveryControlMatchesTheTable) {
  TForm1& form = *window.form;
  EXPECT_EQ(form.objectName(), "Form1");
  EXPECT_EQ(form.geometry(), QRect(390, 292, 829, 434));
  EXPECT_EQ(form.windowTitle(), "Corvane Utility");
  EXPECT_TRUE(form.autoFillBackground());
  // The window's face has the same colour as its buttons.
  EXPECT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));

  for (const Row& row : kLayout) {
    SCOPED_TRACE(row.name);
    auto* widget = window.Find<QWidget>(row.name);
    // Ends the whole test, not just this row, since the lines below use the pointer.
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), row.className);
    ASSERT_NE(widget->parentWidget(), nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), row.parent);
    EXPECT_EQ(widget->geometry(), QRect(row.left, row.top, row.width, row.height));
    if (row.text != nullptr) {
      EXPECT_EQ(TextOf(widget).toStdString(), row.text);
    }
    // isHidden() tells of the control's own state. isVisible() would also be false for a control
    // whose window or panel is not shown.
    EXPECT_EQ(!widget->isHidden(), row.visible);
    EXPECT_EQ(widget->isEnabled(), row.enabledAfterStartup);
    // A panel's tab number only places its children in the order; the panel itself must not take
    // the focus.
    if (IsPanel(row)) {
      EXPECT_FALSE(widget->focusPolicy() & Qt::TabFocus);
    } else if (row.tab >= 0) {
      EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus);
    }
  }
  // Nothing the table lacks: every named child widget is in it (Qt's own
  // parts of the combo boxes, logs and the dialog carry no plain names).
  for (QWidget* parent : {static_cast<QWidget*>(&form), window.Find<QWidget>("Panel1"),
                          window.Find<QWidget>("Panel2"), window.Find<QWidget>("Panel3")}) {
    // Direct children only, so the inner widgets of combo boxes and logs are not looked at. A
    // direct child without a name is reported too, as the empty name matches no row.
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Child windows such as dialogs are not laid out on the form, so the table does not list
      // them.
      if (child->isWindow()) continue;
      const std::string name = child->objectName().toStdString();
      EXPECT_TRUE(std::any_of(std::begin(kLayout), std::end(kLayout),
                              [&](const Row& row) { return name == row.name; }))
          << "unexpected control " << name << " on " << parent->objectName().toStdString();
    }
  }

  std::vector<std::string> expected;
  ExpectedChain("Form1", expected);
  // The focus chain is a ring: read it from the first control on.
  std::vector<std::string> actual;
  QWidget* start = window.Find<QWidget>(expected.front().c_str());
  QWidget* w = start;
  // The test comes after the step because the walk begins on the control that also ends it; a
  // plain while would stop before the first one.
  do {
    const std::string name = w->objectName().toStdString();
    // The ring also passes widgets that are no tab stops of the table, such as labels and panels.
    // They are left out, so that only the relative order of the expected controls counts.
    if (std::find(expected.begin(), expected.end(), name) != expected.end()) actual.push_back(name);
    w = w->nextInFocusChain();
  } while (w != start);
  EXPECT_EQ(actual, expected);
  // And the window starts there: the first control Tab can reach.
  QWidget* first = form.nextInFocusChain();
  // Stopping at the form keeps the walk finite if no control can take the focus; the comparison
  // below then fails on the name "Form1".
  while (first != &form && (first->isHidden() || !(first->focusPolicy() & Qt::TabFocus))) {
    first = first->nextInFocusChain();
  }
  EXPECT_EQ(first->objectName().toStdString(), expected.front());
}

// The progress bar lies in free room: over no control of its panel, and
// clear of the log below it, which belongs to the window.
TEST_F(LayoutTest, ProgressBarOverlapsNothing) {
  auto* bar = window.Find<QProgressBar>("ProgressBar1");
  ASSERT_NE(bar, nullptr);
  // The controls have different parents, so their rectangles compare only in window coordinates.
  // The bar at 130, 100 in Panel2, itself at 8, 32, comes to 138, 132 and ends at row 147;
  // DataResponse starts at row 152.
  const QRect inWindow(bar->mapTo(window.form.get(), QPoint(0, 0)), bar->size());
  for (const Row& row : kLayout) {
    const std::string_view name = row.name;
    // The bar would intersect itself and the panel that holds it.
    if (name == "ProgressBar1" || name == "Panel2" || name == "Form1") continue;
    QWidget* other = window.Find<QWidget>(row.name);
    const QRect rect(other->mapTo(window.form.get(), QPoint(0, 0)), other->size());
    EXPECT_FALSE(rect.intersects(inWindow)) << row.name;
  }
  // Across, 130 + 327 = 457 of the panel's 465 pixels; down, 100 + 16 = 116 of 393.
  EXPECT_TRUE(QRect(QPoint(0, 0), bar->parentWidget()->size()).contains(bar->geometry()));
  EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(bar->text(), "");  // empty before the first run
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Progress");
  // A long text of a run fits the bar at the window's font.
  const QFontMetrics metrics(bar->font());
  // Leaves 8 of the bar's 327 pixels free, so the text may take 319.
  EXPECT_LE(metrics.horizontalAdvance("88888 / 88888 blocks, 888.8 KB/s, 88:88 left"),
            bar->width() - 8);
  EXPECT_LE(metrics.height(), bar->height());
}

TEST_F(LayoutTest, SelectorsLogsPanelsAndDialog) {
  auto* port = window.Find<QComboBox>("CCommPort");
  ASSERT_EQ(port->count(), 16);
  // The entries count from 1: index 0 is "COM 1" and index 15 is "COM 16".
  for (int i = 0; i < 16; ++i) EXPECT_EQ(port->itemText(i), QStringLiteral("COM %1").arg(i + 1));
  auto* speed = window.Find<QComboBox>("CBaudRate");
  const QStringList speeds{"115200", "57600", "38400", "19200", "9600", "4800", "1200"};
  ASSERT_EQ(speed->count(), speeds.size());
  for (int i = 0; i < speeds.size(); ++i) EXPECT_EQ(speed->itemText(i), speeds[i]);
  // The user may type another port or speed, but with NoInsert the typed text does not become an
  // entry of the list.
  for (QComboBox* combo : {port, speed}) {
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->insertPolicy(), QComboBox::NoInsert);
  }

  auto* memo = window.Find<QPlainTextEdit>("Memo1");
  auto* response = window.Find<QPlainTextEdit>("DataResponse");
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_TRUE(response->isReadOnly());
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(response->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(response->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Long lines are not broken here, so the horizontal scroll bar is needed to reach their ends.
  // The status log has none.
  EXPECT_EQ(response->lineWrapMode(), QPlainTextEdit::NoWrap);

  for (const char* name : {"Panel1", "Panel2"}) {
    auto* panel = window.Find<QFrame>(name);
    EXPECT_EQ(panel->frameShape(), QFrame::Panel) << name;
    EXPECT_EQ(panel->frameShadow(), QFrame::Raised) << name;
  }
  // Raised outside, lowered inside.
  auto* panel3 = window.Find<QFrame>("Panel3");
  EXPECT_EQ(panel3->frameShape(), QFrame::Box);
  EXPECT_EQ(panel3->frameShadow(), QFrame::Raised);

  auto* dialog = window.Find<QFileDialog>("OpenDialog1");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->defaultSuffix(), "cry");
  EXPECT_EQ(dialog->nameFilters(), QStringList{"*.cry (*.cry)"});
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
  // Qt builds its own dialog from widgets only with this option; a native one would have no
  // "sidebar" child to find below.
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  // open() returns at once, where exec() would block the test until the dialog was closed.
  dialog->open();
  ASSERT_TRUE(WaitForWindow([&] { return dialog->isVisible(); }));
  auto* places = dialog->findChild<QListView*>("sidebar");
  ASSERT_NE(places, nullptr);
  // Says something only now that the dialog itself is on screen: before that, any child would
  // count as not visible.
  EXPECT_FALSE(places->isVisible());
  dialog->reject();
}

TEST_F(LayoutTest, FontsAndCaptionsFit) {
  for (const Row& row : kLayout) {
    SCOPED_TRACE(row.name);
    auto* widget = window.Find<QWidget>(row.name);
    const QFont font = widget->font();
    // QFontInfo gives the font in use, which may differ from the one asked for. The families below
    // therefore include substitutes, and the sizes are those really drawn.
    const QFontInfo info(font);
    if (std::string_view(row.name) == "Memo1") {
      EXPECT_TRUE(info.family().startsWith("Nimbus Mono PS") ||
                  info.family().startsWith("Liberation Mono") ||
                  info.family().startsWith("DejaVu Sans Mono"))
          << info.family().toStdString();
      EXPECT_EQ(info.pixelSize(), 11);
    } else if (std::string_view(row.name) == "DataResponse") {
      EXPECT_TRUE(info.family().startsWith("Courier New") ||
                  info.family().startsWith("Liberation Mono") ||
                  info.family().startsWith("DejaVu Sans Mono"))
          << info.family().toStdString();
      EXPECT_EQ(info.pixelSize(), 11);
    } else if (info.family().startsWith("MS Sans Serif")) {
      // The size depends on the family found: 13 pixels for this one, at most 11 for whatever
      // replaces it.
      EXPECT_EQ(info.pixelSize(), 13);
    } else {
      EXPECT_LE(info.pixelSize(), 11) << info.family().toStdString();
    }
    // Every caption inside its control, with room for the button's frame.
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      const QFontMetrics metrics(button->font());
      // For "Capture Target", 96 pixels wide and 21 high, the caption may take 90 by 17; Button1,
      // only 17 high, leaves 13 for its text.
      EXPECT_LE(metrics.horizontalAdvance(button->text()), row.width - 6);
      EXPECT_LE(metrics.height(), row.height - 4);
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      const QFontMetrics metrics(label->font());
      // No margin is taken off here, as it is for buttons: a label's text may fill its whole
      // rectangle.
      EXPECT_LE(metrics.horizontalAdvance(label->text()), row.width);
      EXPECT_LE(metrics.height(), row.height);
    }
  }
}

// Asks the interfaces that screen readers use. Buttons must be named by their captions, while the
// logs and selectors need names of their own, which match the labels beside them without the
// colon.
TEST_F(LayoutTest, AccessibleNames) {
  for (const Row& row : kLayout) {
    if (std::string_view(row.className) != "QPushButton") continue;
    auto* button = window.Find<QPushButton>(row.name);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), button->text()) << row.name;
  }
  const std::pair<const char*, const char*> named[] = {{"DataResponse", "Target Response"},
                                                       {"Memo1", "Programmer Status"},
                                                       {"CCommPort", "Comms Port"},
                                                       {"CBaudRate", "Baud Rate"}};
  for (const auto& [name, accessibleName] : named) {
    QWidget* widget = window.Find<QWidget>(name);
    // A selector's name goes on its edit field; the combo box itself is
    // named by its text.
    if (auto* combo = qobject_cast<QComboBox*>(widget)) widget = combo->lineEdit();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), accessibleName) << name;
  }
  // The connect button's name follows its caption.
  auto* connect = window.Find<QPushButton>("connect");
  // The fixture's port is open, so this click closes it and turns the caption from "Disconnect" to
  // "Connect". QTest delivers the click before it returns, so no wait is needed.
  QTest::mouseClick(connect, Qt::LeftButton);
  ASSERT_EQ(connect->text(), "Connect");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(connect)->text(QAccessible::Name), "Connect");
}

// Start-up, with "COM 1" missing, with it on a pseudo-terminal, and with it
// the kernel's console (console=ttyS0), which is refused, never opened.
enum class Com1 { Missing, OnPty, TheConsole };
struct StartCase {
  const char* what;
  Com1 com1;
  // The button names what a click would do next, so it reads "Connect" while the port is closed.
  const char* caption;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.what; }

// Builds its window in the test body instead of using LayoutTest, whose window is given the
// terminal's path in every case.
class StartupTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartupTest, WindowAfterStartup) {
  const StartCase& c = GetParam();
  PtyPair pty;
  TempFolder sys;
  std::filesystem::create_directories(sys.Path() / "class" / "tty");
  if (c.com1 == Com1::TheConsole) {
    struct stat st {};
    ASSERT_EQ(stat(pty.SlavePath().c_str(), &st), 0);
    MakeConsole(sys.Path(), "ttyS0",
                std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
  }
  FormInFolder window(c.com1 == Com1::Missing ? std::string() : pty.SlavePath(), {},
                      sys.Path().string());
  TForm1& form = *window.form;
  const bool opened = c.com1 == Com1::OnPty;

  const std::string mapped = "\n  COM 1 is " + (window.devices.Path() / "ttyS0").string();
  std::string expected = "Port COM 1 open";
  if (c.com1 == Com1::Missing) {
    expected = "Could not open Comm Port COM 1\n  " + std::string(std::strerror(ENOENT)) + mapped;
  } else if (c.com1 == Com1::TheConsole) {
    expected = "Could not open Comm Port COM 1\n  is the system console" + mapped;
  }
  EXPECT_EQ(window.LogText("Memo1").toStdString(), expected);
  EXPECT_EQ(window.form->Surface().Lines(Log::StatusLog).Count(), opened ? 1 : 3);
  EXPECT_EQ(window.LogText("DataResponse"), "");
  EXPECT_EQ(window.form->Surface().Lines(Log::ResponseLog).Count(), 0);
  EXPECT_EQ(window.Find<QPushButton>("connect")->text(), c.caption);
  EXPECT_EQ(form.windowTitle(), "Corvane Utility");
  EXPECT_EQ(form.Port().IsOpen(), opened);
  EXPECT_TRUE(form.Receiving());
  EXPECT_FALSE(form.SupervisionTimer().Deadline().has_value());
  EXPECT_EQ(Inspect(form.Control()).TargetStatus(), 0);
  EXPECT_FALSE(Inspect(form.Control()).FileSelected());
  EXPECT_FALSE(form.Control().ImageOpen());
  EXPECT_EQ(Inspect(form.Control()).SeqNumber(), 0);
  for (const Row& row : kLayout) {
    EXPECT_EQ(window.Find<QWidget>(row.name)->isEnabled(), row.enabledAfterStartup) << row.name;
  }
  // The texts set while the window was built opened nothing more.
  QApplication::processEvents();
  EXPECT_EQ(window.LogText("Memo1").toStdString(), expected);
}

INSTANTIATE_TEST_SUITE_P(Ports, StartupTest,
                         ::testing::Values(StartCase{"Com1Missing", Com1::Missing, "Connect"},
                                           StartCase{"Com1OnPty", Com1::OnPty, "Disconnect"},
                                           StartCase{"Com1IsTheConsole", Com1::TheConsole,
                                                     "Connect"}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace corvane::testing
