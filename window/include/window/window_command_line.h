// The window's command line: what the program starts with, or what it prints instead.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QStringList>
#include <optional>
#include <string>

namespace corvane {

// What `corvane [-p NAME] [-b RATE] [--image FILE]` asks for.
struct WindowCommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Run;
  std::optional<std::string> port;
  std::optional<std::string> baud;
  std::optional<std::string> image;  // made absolute, as the file dialog gives it
  // The help or version text (for stdout), or the error (for stderr).
  std::string message;
};

// arguments: the program's name first, as in argv.
WindowCommandLine ParseWindowCommandLine(const QStringList& arguments);

// Exit statuses of the command line's own outcomes.
inline constexpr int kUsageExitStatus = 2;

}  // namespace corvane
