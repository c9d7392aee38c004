#include "window/port_selector.h"

#include <QLineEdit>

namespace corvane {

PortSelector::PortSelector(QWidget* parent) : QComboBox(parent) {}

void PortSelector::SetFixedItems(const QStringList& items) {
  clear();
  addItems(items);
  fixedCount_ = count();
}

void PortSelector::Refresh() {
  // Removing the current entry would replace what the operator sees.
  const QString shown = currentText();
  while (count() > fixedCount_) removeItem(count() - 1);
  if (source_) {
    for (const std::string& name : source_()) {
      const QString item = QString::fromStdString(name);
      if (!item.isEmpty() && findText(item, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) {
        addItem(item);
      }
    }
  }
  const int at = findText(shown, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (at >= 0) setCurrentIndex(at);
  // Set as the program's text, not an edit: nothing reopens.
  if (currentText() != shown) setEditText(shown);
}

void PortSelector::showPopup() {
  Refresh();
  QComboBox::showPopup();
}

}  // namespace corvane
