// The window's layout: every control at its fixed place. Operators know this
// window, so nothing here is left to Qt's layouts.

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <string_view>

#include "window/tform1.h"
#include "window/window_fonts.h"

namespace corvane {

namespace {

constexpr QRect kClientArea(390, 292, 829, 434);

enum class Kind { Label, Combo, Button, Panel, LoweredPanel, Edit, Log };

struct Placement {
  const char* name;
  Kind kind;
  const char* parent;  // nullptr: the window
  int left, top, width, height;
  const char* text;
};

// In creation order: each parent before its children, and the two logs after
// the panels they lie over.
constexpr Placement kPlacements[] = {
    {"TCommPort", Kind::Label, nullptr, 16, 8, 76, 16, "Comms Port:"},
    {"CCommPort", Kind::Combo, nullptr, 104, 5, 81, 21, "COM 1"},
    {"TBaudRate", Kind::Label, nullptr, 200, 8, 67, 16, "Baud Rate:"},
    {"CBaudRate", Kind::Combo, nullptr, 272, 5, 81, 21, "115200"},
    {"connect", Kind::Button, nullptr, 376, 5, 81, 21, "Disconnect"},
    {"Button1", Kind::Button, nullptr, 472, 8, 105, 17, "Simulate Capture"},
    {"Panel2", Kind::Panel, nullptr, 8, 32, 465, 393, ""},
    {"Panel3", Kind::LoweredPanel, "Panel2", 8, 8, 449, 78, ""},
    {"Label1", Kind::Label, "Panel3", 8, 4, 132, 16, "Encrypted Source FIle"},
    {"BPicSource", Kind::Button, "Panel3", 7, 26, 26, 18, "File"},
    {"EPicSource", Kind::Edit, "Panel3", 40, 24, 401, 21, ""},
    {"BErase", Kind::Button, "Panel2", 56, 58, 73, 21, "Erase"},
    {"BEraseEE", Kind::Button, "Panel2", 152, 58, 80, 21, "Erase Data"},
    {"BErasePRG", Kind::Button, "Panel2", 256, 58, 80, 21, "Erase Program"},
    {"BPicProgram", Kind::Button, "Panel2", 360, 58, 80, 21, "Program PIC"},
    {"Label2", Kind::Label, "Panel2", 10, 100, 109, 16, "Target Response:"},
    {"DataResponse", Kind::Log, nullptr, 16, 152, 449, 265, "Data Response"},
    {"Panel1", Kind::Panel, nullptr, 480, 32, 345, 393, ""},
    {"Label9", Kind::Label, "Panel1", 10, 12, 118, 16, "Programmer Status:"},
    {"Memo1", Kind::Log, nullptr, 488, 64, 329, 297, "Memo1"},
    {"Locate", Kind::Button, "Panel1", 60, 336, 96, 21, "Capture Target"},
    {"BResetTarget", Kind::Button, "Panel1", 190, 336, 96, 21, "Reset Target"},
    {"BStopCapture", Kind::Button, "Panel1", 60, 362, 96, 21, "Stop Capture"},
    {"BClearStatus", Kind::Button, "Panel1", 190, 362, 97, 21, "Clear Displays"},
};

// Tab order counts within each parent; entering a panel walks its children.
// Written out depth first: this is the order Tab visits the controls.
constexpr const char* kTabChain[] = {
    "Memo1",      "DataResponse", "BResetTarget", "BClearStatus", "Locate",   "BStopCapture",
    "BPicSource", "EPicSource",   "BPicProgram",  "BErase",       "BEraseEE", "BErasePRG",
    "CBaudRate",  "CCommPort",    "connect",      "Button1",
};

QWidget* MakeControl(const Placement& p, QWidget* parent, const WindowFonts& fonts) {
  const QString text = QString::fromLatin1(p.text);
  QWidget* widget = nullptr;
  switch (p.kind) {
    case Kind::Label: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      widget = label;
      break;
    }
    case Kind::Combo: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(true);
      // Typed text is a port name or a speed, not a new list entry, and must
      // reach the handler exactly as typed.
      combo->setInsertPolicy(QComboBox::NoInsert);
      combo->setCompleter(nullptr);
      combo->setMaxVisibleItems(16);
      widget = combo;
      break;
    }
    case Kind::Button:
      widget = new QPushButton(text, parent);
      widget->setFocusPolicy(Qt::StrongFocus);
      break;
    case Kind::Panel:
    case Kind::LoweredPanel: {
      auto* panel = new QFrame(parent);
      // A raised bevel; the lowered inner bevel inside it makes a ridge.
      panel->setFrameShape(p.kind == Kind::Panel ? QFrame::Panel : QFrame::Box);
      panel->setFrameShadow(QFrame::Raised);
      panel->setLineWidth(1);
      panel->setMidLineWidth(0);
      panel->setFocusPolicy(Qt::NoFocus);
      widget = panel;
      break;
    }
    case Kind::Edit:
      widget = new QLineEdit(text, parent);
      break;
    case Kind::Log: {
      auto* log = new QPlainTextEdit(text, parent);
      log->setReadOnly(true);
      log->setTabChangesFocus(true);
      log->setFocusPolicy(Qt::StrongFocus);
      log->setFont(std::string_view(p.name) == "Memo1" ? fonts.statusLog : fonts.responseLog);
      widget = log;
      break;
    }
  }
  widget->setObjectName(QString::fromLatin1(p.name));
  widget->setGeometry(p.left, p.top, p.width, p.height);
  return widget;
}

}  // namespace

void TForm1::BuildControls() {
  const WindowFonts fonts = ChooseWindowFonts();
  setObjectName(QStringLiteral("Form1"));
  setFont(fonts.window);
  setGeometry(kClientArea);
  // The button-face colour, as the frame of a dialog-like tool window.
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  for (const Placement& p : kPlacements) {
    QWidget* parent = this;
    if (p.parent != nullptr) parent = findChild<QWidget*>(QString::fromLatin1(p.parent));
    MakeControl(p, parent, fonts);
  }
  const auto find = [this]<typename W>(W*& field, const char* name) {
    field = findChild<W*>(QString::fromLatin1(name));
  };
  find(TCommPort, "TCommPort");
  find(CCommPort, "CCommPort");
  find(TBaudRate, "TBaudRate");
  find(CBaudRate, "CBaudRate");
  find(connect, "connect");
  find(Button1, "Button1");
  find(Panel2, "Panel2");
  find(Panel3, "Panel3");
  find(Label1, "Label1");
  find(BPicSource, "BPicSource");
  find(EPicSource, "EPicSource");
  find(BErase, "BErase");
  find(BEraseEE, "BEraseEE");
  find(BErasePRG, "BErasePRG");
  find(BPicProgram, "BPicProgram");
  find(Label2, "Label2");
  find(DataResponse, "DataResponse");
  find(Panel1, "Panel1");
  find(Label9, "Label9");
  find(Memo1, "Memo1");
  find(Locate, "Locate");
  find(BResetTarget, "BResetTarget");
  find(BStopCapture, "BStopCapture");
  find(BClearStatus, "BClearStatus");

  for (int i = 1; i <= 16; ++i) CCommPort->addItem(QStringLiteral("COM %1").arg(i));
  CBaudRate->addItems({QStringLiteral("115200"), QStringLiteral("57600"), QStringLiteral("38400"),
                       QStringLiteral("19200"), QStringLiteral("9600"), QStringLiteral("4800"),
                       QStringLiteral("1200")});
  CCommPort->setEditText(QStringLiteral("COM 1"));
  CBaudRate->setEditText(QStringLiteral("115200"));
  CCommPort->lineEdit()->setAccessibleName(TCommPort->text().chopped(1));
  CBaudRate->lineEdit()->setAccessibleName(TBaudRate->text().chopped(1));
  EPicSource->setAccessibleName(Label1->text());

  Button1->setVisible(false);

  // The status log wraps its lines; the response log scrolls both ways.
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  DataResponse->setLineWrapMode(QPlainTextEdit::NoWrap);
  DataResponse->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DataResponse->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Screen readers name each log after the label above it.
  DataResponse->setAccessibleName(Label2->text().chopped(1));
  Memo1->setAccessibleName(Label9->text().chopped(1));
  DataResponse->raise();
  Memo1->raise();

  QWidget* previous = nullptr;
  for (const char* name : kTabChain) {
    QWidget* next = findChild<QWidget*>(QString::fromLatin1(name));
    if (previous != nullptr) setTabOrder(previous, next);
    previous = next;
  }

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setDefaultSuffix(QStringLiteral("cry"));
  OpenDialog1->setNameFilter(QStringLiteral("*.cry (*.cry)"));
  // Qt's own dialog, so that its places bar can be hidden on every platform.
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
  if (auto* places = OpenDialog1->findChild<QListView*>(QStringLiteral("sidebar"))) places->hide();

  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
}

}  // namespace corvane
