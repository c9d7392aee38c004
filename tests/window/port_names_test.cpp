// The Comms Port box with names longer than it: elided in the middle, whole
// in the open list and in the tooltips, the box where the layout puts it.

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "window/port_selector.h"
#include "window_testing.h"

namespace corvane::testing {
namespace {

// Checks what the port selector shows when a port name is wider than its box. One test drives a
// real window as an operator would: it opens the list, picks an adapter, moves the focus away and
// back, then types another name. Each step starts from the state the last one left, so their order
// matters. The other test calls ElidedPortName directly, with widths measured from the application
// font.
const QString kByIdFolder = QStringLiteral("/dev/serial/by-id/");
const QString kFirst = QStringLiteral("usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
const QString kSecond = QStringLiteral("usb-FTDI_FT232R_USB_UART_A10K5678-if00-port0");

// The by-id path becomes the listed name, while device is the node it stands for. The remaining
// fields supply the second line of the tooltip, such as "/dev/ttyUSB0, USB 0403:6001 FTDI FT232R
// USB UART, serial A10K1234".
SerialPortInfo Adapter(const QString& name, const std::string& device, const std::string& serial) {
  SerialPortInfo port = ListedPort((kByIdFolder + name).toStdString());
  port.device = device;
  port.usbVendorId = "0403";
  port.usbProductId = "6001";
  port.serialNumber = serial;
  port.manufacturer = "FTDI";
  port.product = "FT232R USB UART";
  return port;
}

TEST(PortNamesTest, ElidedInTheMiddleWholeInTheListAndTheTooltips) {
  SerialPortInfo uart = ListedPort("/dev/ttyS0", 1);
  uart.builtIn = true;
  const std::vector<SerialPortInfo> present = {uart, Adapter(kFirst, "/dev/ttyUSB0", "A10K1234"),
                                               Adapter(kSecond, "/dev/ttyUSB1", "A10K5678")};
  // The listing callback refers to present rather than copying it, so present has to be declared
  // before the window and outlive it.
  FormInFolder window({}, [&](TForm1::Setup& setup) { setup.listPorts = [&] { return present; }; });
  auto* combo = window.Find<PortSelector>("CCommPort");
  ASSERT_NE(combo, nullptr);
  window.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.form.get()));
  // Position and size, so the box is 81 pixels wide. The same rectangle is compared again once a
  // long name is chosen, to show that the text does not stretch the box.
  const QRect layoutPlace(104, 5, 81, 21);
  ASSERT_EQ(combo->geometry(), layoutPlace);

  combo->showPopup();
  ASSERT_TRUE(WaitForWindow([&] { return combo->view()->isVisible(); }));
  // The open list is as wide as its longest name.
  const int longest = combo->view()->fontMetrics().horizontalAdvance(kByIdFolder + kSecond);
  EXPECT_GE(combo->view()->viewport()->width(), longest);
  struct Entry {
    QString item;
    QString toolTip;
  };
  // COM 2 has no port behind it in present, so its tooltip is the bare name. The order counts:
  // entries[2] is used again below for the chosen adapter.
  const Entry entries[] = {
      {"COM 1", "COM 1\n/dev/ttyS0, built-in UART"},
      {"COM 2", "COM 2"},
      {kByIdFolder + kFirst,
       kByIdFolder + kFirst +
           "\n/dev/ttyUSB0, USB 0403:6001 FTDI FT232R USB UART, serial A10K1234"},
      {kByIdFolder + kSecond,
       kByIdFolder + kSecond +
           "\n/dev/ttyUSB1, USB 0403:6001 FTDI FT232R USB UART, serial A10K5678"},
  };
  for (const Entry& e : entries) {
    const int at = combo->findText(e.item);
    ASSERT_GE(at, 0) << e.item.toStdString();
    EXPECT_EQ(combo->itemData(at, Qt::ToolTipRole).toString().toStdString(),
              e.toolTip.toStdString());
  }

  // Chosen from the list: the box shows its start and its end, and the
  // whole of it on hover.
  combo->view()->setCurrentIndex(combo->model()->index(combo->findText(kByIdFolder + kFirst), 0));
  // Setting the view's current index only moves the highlight; Return makes it the combo's choice
  // and closes the list.
  QTest::keyClick(combo->view(), Qt::Key_Return);
  ASSERT_EQ(combo->currentText(), kByIdFolder + kFirst);
  // The name is shortened only while the edit lacks the focus, and the focus may move late, hence
  // the wait.
  window.Find<QPushButton>("connect")->setFocus();
  ASSERT_TRUE(WaitForWindow([&] { return !combo->lineEdit()->hasFocus(); }));
  const QString shown = combo->ShownText();
  EXPECT_TRUE(shown.contains(u'\u2026')) << shown.toStdString();
  // The start expected is "usb", not "/dev": the folders are dropped before anything is elided.
  EXPECT_TRUE(shown.startsWith(kFirst.left(3))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(kFirst.right(3))) << shown.toStdString();
  EXPECT_LE(combo->lineEdit()->fontMetrics().horizontalAdvance(shown), combo->lineEdit()->width());
  EXPECT_EQ(combo->toolTip().toStdString(), entries[2].toolTip.toStdString());
  EXPECT_EQ(combo->geometry(), layoutPlace) << "the box keeps the layout's size and place";

  // Edited, the name is whole again; a name that fits is never elided.
  combo->lineEdit()->setFocus();
  ASSERT_TRUE(WaitForWindow([&] { return combo->lineEdit()->hasFocus(); }));
  EXPECT_EQ(combo->ShownText().toStdString(), (kByIdFolder + kFirst).toStdString());
  // The tooltip must follow the typed text too, losing the adapter's details.
  combo->setEditText(QStringLiteral("COM 2"));
  window.Find<QPushButton>("connect")->setFocus();
  ASSERT_TRUE(WaitForWindow([&] { return !combo->lineEdit()->hasFocus(); }));
  EXPECT_EQ(combo->ShownText().toStdString(), "COM 2");
  EXPECT_EQ(combo->toolTip().toStdString(), "COM 2");
}

// Whole when it fits, then the name without its folders, then that elided in
// the middle.
TEST(PortNamesTest, ElisionKeepsTheStartAndTheEnd) {
  const QFontMetrics metrics(QApplication::font());
  const QString tty = QStringLiteral("/dev/ttyUSB10");
  const QString byId = kByIdFolder + kFirst;
  struct Case {
    QString name;
    int width;
    QString shown;  // empty: elided, checked by its ends
  };
  // The limit is inclusive: at exactly its own width the tty name stays whole, and one pixel less
  // leaves "ttyUSB10". Half the width of the bare adapter name forces the ellipsis.
  const Case cases[] = {
      {tty, metrics.horizontalAdvance(tty), tty},
      {tty, metrics.horizontalAdvance(tty) - 1, QStringLiteral("ttyUSB10")},
      {byId, metrics.horizontalAdvance(kFirst), kFirst},
      {byId, metrics.horizontalAdvance(kFirst) / 2, {}},
      {QStringLiteral("COM 1"), 1000, QStringLiteral("COM 1")},
  };
  for (const Case& c : cases) {
    const QString shown = ElidedPortName(c.name, metrics, c.width);
    EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << shown.toStdString();
    if (!c.shown.isEmpty()) {
      EXPECT_EQ(shown.toStdString(), c.shown.toStdString());
      continue;
    }
    EXPECT_TRUE(shown.startsWith(QStringLiteral("usb-FT"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("port0"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u'\u2026')) << shown.toStdString();
  }
}

}  // namespace
}  // namespace corvane::testing
