// The window program: its command line, the application, the window until it
// is closed or a signal ends the program.
#include "window/window_program.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <string>

#include "host/terminal.h"
#include "window/exit_signals.h"
#include "window/tform1.h"
#include "window/window_command_line.h"
#include "window/window_fonts.h"

namespace {

// Help, version and usage text for the terminal the program was started from.
void Print(std::FILE* stream, const std::string& text) {
  stream = corvane::ConsoleStream(stream);
  if (stream == nullptr) return;
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

}  // namespace

int corvane::RunWindowProgram(int argc, char** argv, const WindowProgramAdditions& additions) {
  // Before anything else, so a signal during start-up also ends the program
  // the orderly way.
  corvane::ExitSignals exitSignals;

  // Parsed before the application object exists: --help, --version and a
  // bad option need no display and open no window.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const corvane::WindowCommandLine command = corvane::ParseWindowCommandLine(arguments);
  switch (command.action) {
    case corvane::WindowCommandLine::Action::Help:
    case corvane::WindowCommandLine::Action::Version:
      Print(stdout, command.message);
      return 0;
    case corvane::WindowCommandLine::Action::Error:
      Print(stderr, command.message);
      return corvane::kUsageExitStatus;
    case corvane::WindowCommandLine::Action::Run:
      break;
  }

  // Qt sees no arguments of its own: the command line is the window's.
  int qtArgc = 1;
  corvane::SelectFontEngine();
  QApplication app(qtArgc, argv);
  corvane::TForm1::Setup setup;
  setup.portName = command.port;
  setup.baudRate = command.baud;
  setup.image = command.image;
  setup.statusEcho = additions.statusEcho;
  corvane::TForm1 form(std::move(setup));  // runs Start
  std::unique_ptr<QObject> attached;
  if (additions.attach) attached = additions.attach(form);
  exitSignals.Watch(form);
  form.show();
  const int status = QApplication::exec();  // until the window closes and FormClose has run
  exitSignals.Unwatch();
  attached.reset();
  if (exitSignals.Received() != 0) return corvane::ExitStatusForSignal(exitSignals.Received());
  return status;
}
