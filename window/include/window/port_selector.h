#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QComboBox>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

// The Comms Port selector: its fixed entries, then the serial ports present,
// listed afresh each time the list opens, so an adapter plugged in a moment
// ago is there. Deliberately without Q_OBJECT: to Qt and to screen readers it
// is the plain combo box the layout names.
class PortSelector final : public QComboBox {
 public:
  using Source = std::function<std::vector<std::string>()>;

  explicit PortSelector(QWidget* parent);

  // The entries always listed first, in this order.
  void SetFixedItems(const QStringList& items);
  void SetSource(Source source) { source_ = std::move(source); }
  // The fixed entries, then the source's names; the edit text stays.
  void Refresh();
  void showPopup() override;

 private:
  int fixedCount_ = 0;
  Source source_;
};

}  // namespace corvane
