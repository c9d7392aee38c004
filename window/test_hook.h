#pragma once

#include <QObject>
#include <string>

class QSocketNotifier;

namespace corvane {

class TForm1;

// Lets tests and the screenshot script drive the real program, enabled by a
// non-empty CORVANE_TEST_HOOK in the environment. Each status-log line goes
// to stdout as "status: " + line. Lines on stdin:
//   click NAME    clicks the button named NAME; answers "ok" or "error ..."
//   enabled NAME  answers "enabled NAME 1" or "... 0"
//   text NAME     answers "text NAME " + the control's text
//   items NAME    opens the list NAME as a click would (the port list is
//                 made afresh then), answers "items NAME " + its entries,
//                 each ended by a tab, and closes it again
// The reader must keep reading stdout: a full pipe would stall the window.
class TestHook final : public QObject {
  Q_OBJECT

 public:
  static bool Wanted();
  // The window's status echo: from its first line on, before the hook exists.
  static void EchoStatus(const std::string& line);
  explicit TestHook(TForm1& form);
  TestHook(const TestHook&) = delete;
  TestHook& operator=(const TestHook&) = delete;

 private:
  void ReadCommands();
  void Run(const std::string& command);

  TForm1& form_;
  QSocketNotifier* notifier_ = nullptr;
  std::string pending_;
};

}  // namespace corvane
