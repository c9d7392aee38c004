// The Comms Port selector: the listed ports, their tooltips, and the edit
// field that elides a long name.
#include "window/port_selector.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

#include "serial/port_name.h"

namespace corvane {

namespace {

// QLineEdit's own margin between its contents rectangle and the text.
constexpr int kTextMargin = 2;

// The edit field: a plain QLineEdit that, while it is not being edited,
// paints a name too long for it elided; its text stays whole.
class PortNameEdit final : public QLineEdit {
 public:
  explicit PortNameEdit(QWidget* parent) : QLineEdit(parent) {}

  QString Shown() const {
    if (hasFocus()) return text();
    return ElidedPortName(text(), fontMetrics(), TextRect().width());
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QString shown = Shown();
    if (shown == text()) {
      QLineEdit::paintEvent(event);
      return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
  }

 private:
  QRect TextRect() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    return contents.marginsRemoved(textMargins()).adjusted(kTextMargin, 0, -kTextMargin, 0);
  }
};

// What a listed port is, after its name: its device, where that is another
// name, and what the system says it is.
QString Details(const SerialPortInfo& port) {
  SerialPortInfo without = port;
  without.com.reset();  // a "COM n" entry names it otherwise
  return QString::fromStdString(PortDescription(without));
}

// What a "COM n" entry opens: the device, and what it is.
QString ComDetails(const SerialPortInfo& port) {
  const std::string kind = PortKindText(port);
  return QString::fromStdString(kind.empty() ? port.device : port.device + ", " + kind);
}

QString ToolTip(const QString& name, const QString& details) {
  // Plain text: Qt takes a tooltip for rich text only by a tag on its first
  // line, and that is a port name, never what a device says of itself.
  return details.isEmpty() ? name : name + u'\n' + details;
}

}  // namespace

QString ElidedPortName(const QString& name, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(name) <= width) return name;
  const QString file = name.mid(name.lastIndexOf(u'/') + 1);
  if (file.isEmpty()) return metrics.elidedText(name, Qt::ElideMiddle, width);
  if (metrics.horizontalAdvance(file) <= width) return file;
  return metrics.elidedText(file, Qt::ElideMiddle, width);
}

PortSelector::PortSelector(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setLineEdit(new PortNameEdit(this));
  connect(this, &QComboBox::editTextChanged, this, [this] { UpdateToolTip(); });
}

void PortSelector::SetFixedItems(const QStringList& items) {
  clear();
  addItems(items);
  fixedCount_ = count();
  for (int i = 0; i < fixedCount_; ++i) setItemData(i, itemText(i), Qt::ToolTipRole);
}

void PortSelector::Refresh() {
  // Removing the current entry would replace what the operator sees.
  const QString shown = currentText();
  while (count() > fixedCount_) removeItem(count() - 1);
  for (int i = 0; i < fixedCount_; ++i) setItemData(i, itemText(i), Qt::ToolTipRole);
  const std::vector<SerialPortInfo> ports = source_ ? source_() : std::vector<SerialPortInfo>();
  for (const SerialPortInfo& port : ports) {
    const QString item = QString::fromStdString(port.name);
    // A "COM n" entry of the fixed ones names this port: it tells what it is.
    if (port.com && *port.com <= fixedCount_) {
      const int at = *port.com - 1;
      if (ComPortNumber(itemText(at).toStdString()) == port.com) {
        setItemData(at, ToolTip(itemText(at), ComDetails(port)), Qt::ToolTipRole);
      }
      continue;
    }
    if (item.isEmpty() || findText(item, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0) {
      continue;
    }
    addItem(item);
    setItemData(count() - 1, ToolTip(item, Details(port)), Qt::ToolTipRole);
  }
  const int at = findText(shown, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (at >= 0) setCurrentIndex(at);
  // Set as the program's text, not an edit: nothing reopens.
  if (currentText() != shown) setEditText(shown);
  UpdateToolTip();
}

void PortSelector::showPopup() {
  Refresh();
  // As wide as the longest name, never narrower than the box.
  QAbstractItemView* list = view();
  int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
  if (count() > maxVisibleItems()) width += list->verticalScrollBar()->sizeHint().width();
  list->setMinimumWidth(std::max(width, this->width()));
  QComboBox::showPopup();
}

QString PortSelector::ShownText() const {
  const auto* edit = dynamic_cast<const PortNameEdit*>(lineEdit());
  return edit != nullptr ? edit->Shown() : currentText();
}

// The box shows the whole name on hover, and what the port is when it is
// one of the entries.
void PortSelector::UpdateToolTip() {
  const QString text = currentText();
  const int at = findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  setToolTip(at >= 0 ? itemData(at, Qt::ToolTipRole).toString() : text);
}

}  // namespace corvane
