/*
 * Lets another program work the window by lines of text: commands come in on stdin, and answers
 * and echoed status lines go out on stdout. The notifier wakes ReadCommands from the event loop,
 * which gathers bytes in pending_ and hands each complete line to Run. Run settles the form, finds
 * the named widget and answers by verb.
 */
#include "tests/window/driver/window_driver.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSocketNotifier>
#include <cstdio>

#include "window/tform1.h"

namespace corvane {

namespace {

// Stdout on a pipe is block-buffered, so without the flush the other side would wait for an answer
// still held here.
void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

QString TextOf(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* bar = qobject_cast<QProgressBar*>(widget)) return bar->text();
  return {};
}

}  // namespace

void WindowDriver::EchoStatus(const std::string& line) { Say("status: " + line); }

WindowDriver::WindowDriver(TForm1& form) : form_(form) {
#ifndef _WIN32
  notifier_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadCommands(); });
#endif
}

void WindowDriver::ReadCommands() {
  char buffer[512];
  // Readable, so this read does not block.
  const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got <= 0) {
    // A closed pipe stays readable, so the notifier would otherwise fire again and again.
    notifier_->setEnabled(false);  // end of input: nothing more will come
    return;
  }
  pending_.append(buffer, static_cast<std::size_t>(got));
  std::size_t end = 0;
  // One read may bring several commands or part of one: "text a\ncli" runs "text a" and keeps
  // "cli" for the next read.
  while ((end = pending_.find('\n')) != std::string::npos) {
    const std::string command = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    Run(command);
  }
  if (pending_.size() > 4096) pending_.clear();  // not a command of ours
}

void WindowDriver::Run(const std::string& command) {
  const std::size_t space = command.find(' ');
  const std::string verb = command.substr(0, space);
  // Only the first blank splits, so a name may itself hold blanks.
  const std::string name = space == std::string::npos ? "" : command.substr(space + 1);
  // Each answer is of the window as the engine has left it: what a click
  // started and the lines that arrived since are shown first.
  form_.Settle();
  auto* widget = form_.findChild<QWidget*>(QString::fromStdString(name));
  if (widget == nullptr) {
    Say("error no control " + name);
  } else if (verb == "click") {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (button == nullptr || !button->isEnabled()) {
      Say("error cannot click " + name);
    } else {
      // Answered before the click, so that "ok" precedes any status line the click itself sets
      // off.
      Say("ok");
      button->click();
      form_.Settle();
    }
  } else if (verb == "enabled") {
    Say("enabled " + name + (widget->isEnabled() ? " 1" : " 0"));
  } else if (verb == "text") {
    Say("text " + name + " " + TextOf(widget).toStdString());
  } else if (verb == "items") {
    auto* combo = qobject_cast<QComboBox*>(widget);
    if (combo == nullptr) {
      Say("error not a list " + name);
      return;
    }
    combo->showPopup();
    std::string items;
    // A tab ends each item, the last included: a and b give "a\tb\t".
    for (int i = 0; i < combo->count(); ++i) items += combo->itemText(i).toStdString() + "\t";
    combo->hidePopup();
    Say("items " + name + " " + items);
  } else {
    Say("error unknown command " + verb);
  }
}

}  // namespace corvane
