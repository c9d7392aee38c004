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
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "window/port_selector.h"
#include "window/tform1.h"
#include "window/window_fonts.h"
#include "window/window_scale.h"

namespace corvane {

namespace {

constexpr QRect kClientArea(390, 292, 829, 434);

enum class Kind { Label, Combo, PortCombo, Button, Panel, LoweredPanel, Edit, Log, Progress };

struct Placement {
  const char* name;
  Kind kind;
  const char* parent;  // nullptr: the window
  int left, top, width, height;
  const char* text;
  // Place in the parent's tab order; entering a panel walks its children.
  // -1: Tab never stops there.
  int tab;
  // Stores the widget in its TForm1 member.
  void (*keep)(TForm1&, QWidget*);
  // The handlers' name for it, for the controls they act on.
  std::optional<Control> control;
};

template <auto Member>
void Keep(TForm1& form, QWidget* widget) {
  using Field = std::remove_reference_t<decltype(form.*Member)>;
  form.*Member = dynamic_cast<Field>(widget);
  // A row whose kind does not make its member's class: a fault of the table.
  if (form.*Member == nullptr)
    qFatal("%s is not of its member's class", qPrintable(widget->objectName()));
}

}  // namespace

// The one list of the window's controls: adding a control means a row here
// and its member in TForm1.
struct TForm1Layout {
  // In creation order: each parent before its children, and the two logs
  // after the panels they lie over.
  // clang-format off
  static constexpr Placement kRows[] = {
      {"TCommPort",    Kind::Label,        nullptr,  16,   8,  76,  16, "Comms Port:",           -1, Keep<&TForm1::TCommPort>,    std::nullopt},
      {"CCommPort",    Kind::PortCombo,    nullptr, 104,   5,  81,  21, "COM 1",                  5, Keep<&TForm1::CCommPort>,    std::nullopt},
      {"TBaudRate",    Kind::Label,        nullptr, 200,   8,  67,  16, "Baud Rate:",            -1, Keep<&TForm1::TBaudRate>,    std::nullopt},
      {"CBaudRate",    Kind::Combo,        nullptr, 272,   5,  81,  21, "115200",                 4, Keep<&TForm1::CBaudRate>,    std::nullopt},
      {"connect",      Kind::Button,       nullptr, 376,   5,  81,  21, "Disconnect",             6, Keep<&TForm1::connect>,      Control::Connection},
      {"Button1",      Kind::Button,       nullptr, 472,   8, 105,  17, "Simulate Capture",       7, Keep<&TForm1::Button1>,      std::nullopt},
      {"Panel2",       Kind::Panel,        nullptr,   8,  32, 465, 393, "",                       3, Keep<&TForm1::Panel2>,       std::nullopt},
      {"Panel3",       Kind::LoweredPanel, "Panel2",  8,   8, 449,  78, "",                       0, Keep<&TForm1::Panel3>,       std::nullopt},
      {"Label1",       Kind::Label,        "Panel3",  8,   4, 132,  16, "Encrypted Source FIle", -1, Keep<&TForm1::Label1>,       std::nullopt},
      {"BPicSource",   Kind::Button,       "Panel3",  7,  26,  26,  18, "File",                   0, Keep<&TForm1::BPicSource>,   Control::ChooseFile},
      {"EPicSource",   Kind::Edit,         "Panel3", 40,  24, 401,  21, "",                       1, Keep<&TForm1::EPicSource>,   Control::ImagePath},
      {"BErase",       Kind::Button,       "Panel2", 56,  58,  73,  21, "Erase",                  2, Keep<&TForm1::BErase>,       Control::EraseAll},
      {"BEraseEE",     Kind::Button,       "Panel2", 152, 58,  80,  21, "Erase Data",             3, Keep<&TForm1::BEraseEE>,     Control::EraseData},
      {"BErasePRG",    Kind::Button,       "Panel2", 256, 58,  80,  21, "Erase Program",          4, Keep<&TForm1::BErasePRG>,    Control::EraseProgram},
      {"BPicProgram",  Kind::Button,       "Panel2", 360, 58,  80,  21, "Program PIC",            1, Keep<&TForm1::BPicProgram>,  Control::ProgramTarget},
      {"Label2",       Kind::Label,        "Panel2", 10, 100, 109,  16, "Target Response:",      -1, Keep<&TForm1::Label2>,       std::nullopt},
      // In the free room to the right of "Target Response:", above the log.
      {"ProgressBar1", Kind::Progress,     "Panel2", 130, 100, 327, 16, "",                      -1, Keep<&TForm1::ProgressBar1>, std::nullopt},
      {"DataResponse", Kind::Log,          nullptr,  16, 152, 449, 265, "Data Response",          1, Keep<&TForm1::DataResponse>, std::nullopt},
      {"Panel1",       Kind::Panel,        nullptr, 480,  32, 345, 393, "",                       2, Keep<&TForm1::Panel1>,       std::nullopt},
      {"Label9",       Kind::Label,        "Panel1", 10,  12, 118,  16, "Programmer Status:",    -1, Keep<&TForm1::Label9>,       std::nullopt},
      {"Memo1",        Kind::Log,          nullptr, 488,  64, 329, 297, "Memo1",                  0, Keep<&TForm1::Memo1>,        std::nullopt},
      {"Locate",       Kind::Button,       "Panel1", 60, 336,  96,  21, "Capture Target",         2, Keep<&TForm1::Locate>,       Control::CaptureTarget},
      {"BResetTarget", Kind::Button,       "Panel1", 190, 336, 96,  21, "Reset Target",           0, Keep<&TForm1::BResetTarget>, Control::ResetTarget},
      {"BStopCapture", Kind::Button,       "Panel1", 60, 362,  96,  21, "Stop Capture",           3, Keep<&TForm1::BStopCapture>, Control::StopCapture},
      {"BClearStatus", Kind::Button,       "Panel1", 190, 362, 97,  21, "Clear Displays",         1, Keep<&TForm1::BClearStatus>, std::nullopt},
  };
  // clang-format on

  // Every control the handlers name has exactly one row.
  static constexpr bool EachControlOnce() {
    for (int c = 0; c < kControlCount; ++c) {
      int rows = 0;
      for (const Placement& p : kRows) rows += p.control == static_cast<Control>(c) ? 1 : 0;
      if (rows != 1) return false;
    }
    return true;
  }

  // The order Tab visits the controls under a parent, depth first.
  static void TabChain(std::string_view parent, std::vector<const char*>& chain) {
    std::vector<const Placement*> children;
    for (const Placement& p : kRows) {
      if (p.tab >= 0 && std::string_view(p.parent == nullptr ? "" : p.parent) == parent) {
        children.push_back(&p);
      }
    }
    std::sort(children.begin(), children.end(),
              [](const Placement* a, const Placement* b) { return a->tab < b->tab; });
    for (const Placement* p : children) {
      if (p->kind == Kind::Panel || p->kind == Kind::LoweredPanel) {
        TabChain(p->name, chain);
      } else {
        chain.push_back(p->name);
      }
    }
  }
};
static_assert(TForm1Layout::EachControlOnce(), "every Control needs exactly one row");

namespace {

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
    case Kind::Combo:
    case Kind::PortCombo: {
      auto* combo = p.kind == Kind::PortCombo ? new PortSelector(parent) : new QComboBox(parent);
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
    case Kind::Progress: {
      auto* bar = new QProgressBar(parent);
      // Shows how far a run is; nothing there for the keyboard.
      bar->setFocusPolicy(Qt::NoFocus);
      bar->setTextVisible(true);
      bar->setAlignment(Qt::AlignCenter);
      widget = bar;
      break;
    }
  }
  widget->setObjectName(QString::fromLatin1(p.name));
  widget->setGeometry(p.left, p.top, p.width, p.height);
  return widget;
}

}  // namespace

WidgetSurface::Widgets TForm1::BuildControls() {
  const WindowFonts fonts = ChooseWindowFonts();
  setObjectName(QStringLiteral("Form1"));
  setFont(fonts.window);
  // Owned by the window; chooses again for the screen the window is on.
  new WindowScale(*this, fonts);
  setGeometry(kClientArea);
  // The button-face colour, as the frame of a dialog-like tool window.
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  WidgetSurface::Widgets widgets;
  widgets.window = this;
  for (const Placement& p : TForm1Layout::kRows) {
    QWidget* parent = this;
    if (p.parent != nullptr) parent = findChild<QWidget*>(QString::fromLatin1(p.parent));
    QWidget* widget = MakeControl(p, parent, fonts);
    p.keep(*this, widget);
    if (p.control) widgets.controls[static_cast<int>(*p.control)] = widget;
  }

  QStringList ports;
  for (int i = 1; i <= 16; ++i) ports << QStringLiteral("COM %1").arg(i);
  CCommPort->SetFixedItems(ports);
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

  std::vector<const char*> chain;
  TForm1Layout::TabChain("", chain);
  QWidget* previous = nullptr;
  for (const char* name : chain) {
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

  ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
  widgets.progressBar1 = ProgressBar1;
  widgets.memo1 = Memo1;
  widgets.dataResponse = DataResponse;
  return widgets;
}

}  // namespace corvane
