#pragma once

#include <QObject>
#include <string>

class QSocketNotifier;

namespace corvane {

class TForm1;

// Lets tests and the screenshot script drive the real window from outside, in
// corvane-test-window, a program built only with the tests. Each status-log
// line goes to stdout as "status: " + line. Lines on stdin:
//   click NAME    clicks the button named NAME; answers "ok" or "error ..."
//   enabled NAME  answers "enabled NAME 1" or "... 0"
//   text NAME     answers "text NAME " + the control's text
//   items NAME    opens the list NAME as a click would (the port list is
//                 made afresh then), answers "items NAME " + its entries,
//                 each ended by a tab, and closes it again
// The reader must keep reading stdout: a full pipe would stall the window.
class WindowDriver final : public QObject {
  Q_OBJECT

 public:
  // The window's status echo: from its first line on, before the driver exists.
  static void EchoStatus(const std::string& line);
  explicit WindowDriver(TForm1& form);
  WindowDriver(const WindowDriver&) = delete;
  WindowDriver& operator=(const WindowDriver&) = delete;

 private:
  void ReadCommands();
  void Run(const std::string& command);

  TForm1& form_;
  QSocketNotifier* notifier_ = nullptr;
  std::string pending_;
};

}  // namespace corvane
