// PortSelector: the Comms Port selector, its fixed entries and the ports
// present, a long name elided.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QComboBox>
#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "serial/port_list.h"

namespace corvane {

// A port name as the box shows it in width pixels: whole when it fits, else
// without its folders (/dev/serial/by-id/ is the same for every adapter),
// else that elided in the middle, so that its start and its end, where
// by-id names differ, stay in sight.
QString ElidedPortName(const QString& name, const QFontMetrics& metrics, int width);

// The Comms Port selector: its fixed entries, then the serial ports present,
// listed afresh each time the list opens, so an adapter plugged in a moment
// ago is there. The box keeps its size: a long name is shown elided (the
// whole of it while it is edited), the open list is as wide as its longest
// name, and each entry's tooltip is its whole name and what the port is.
// Deliberately without Q_OBJECT: to Qt and to screen readers it is the plain
// combo box the layout names, and its edit field a plain QLineEdit.
class PortSelector final : public QComboBox {
 public:
  using Source = std::function<std::vector<SerialPortInfo>()>;

  explicit PortSelector(QWidget* parent);

  // The entries always listed first, in this order.
  void SetFixedItems(const QStringList& items);
  void SetSource(Source source) { source_ = std::move(source); }
  // The fixed entries, then the source's ports that no fixed entry names;
  // the edit text stays.
  void Refresh();
  void showPopup() override;
  // What the edit field shows of the text now.
  QString ShownText() const;

 private:
  void UpdateToolTip();

  int fixedCount_ = 0;
  Source source_;
};

}  // namespace corvane
