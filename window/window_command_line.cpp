// The window's command line: the port, the speed and the image to start
// with, read by the same layer and in the same words as corvane-flash's.
#include "window/window_command_line.h"

#include <QFile>
#include <QFileInfo>
#include <vector>

#include "cmdline/command_line.h"
#include "cmdline/value_readers.h"
#include "corvane_version.h"

namespace corvane {
namespace {

using cmdline::UsageError;

// The window takes one of each; a second is refused rather than guessed at.
std::function<void(const std::string&)> Once(const std::string& name, const std::string& empty,
                                             std::optional<std::string>& field) {
  return [name, empty, &field](const std::string& v) {
    if (field) throw UsageError(name + " given more than once");
    if (v.empty()) throw UsageError(name + " needs " + empty);
    field = v;
  };
}

struct Asked {
  bool help = false;
  bool version = false;
};

void DeclareWindowOptions(cmdline::CommandLine& line, WindowCommandLine& r, Asked& asked) {
  line.AddValue("-p,--port", "NAME", "open port NAME at start-up instead of COM 1",
                Once("--port", "a port name", r.port));
  line.AddValue("-b,--baud", "RATE", "start with speed RATE in Baud Rate",
                [&r, once = Once("--baud", "a speed", r.baud)](const std::string& v) {
                  once(v);
                  cmdline::SpeedValue("--baud", v);
                });
  line.AddValue("--image", "FILE", "choose FILE as the image, as File does",
                Once("--image", "a file name", r.image));
  line.AddFlag("-h,--help", "print this help", [&asked] { asked.help = true; });
  line.AddFlag("--version", "print the program's version", [&asked] { asked.version = true; });
  line.Footer("The manual: man corvane");
}

}  // namespace

WindowCommandLine ParseWindowCommandLine(const QStringList& arguments) {
  // Names as the file system spells them, whatever the locale.
  std::vector<std::string> args;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    args.push_back(QFile::encodeName(arguments[i]).toStdString());
  }
  WindowCommandLine result;
  Asked asked;
  cmdline::CommandLine line("corvane", "The Corvane Utility window.");
  DeclareWindowOptions(line, result, asked);
  const cmdline::Reading reading = line.Parse(args);
  std::string error = reading.error;
  if (error.empty() && !asked.help && !asked.version) {
    for (const std::string& stray : reading.strays) {
      if (stray != "--" && error.empty()) error = "unexpected argument \"" + stray + "\"";
    }
  }
  if (!error.empty()) {
    return {WindowCommandLine::Action::Error,
            {},
            {},
            {},
            "corvane: " + error + "\nTry 'corvane --help'.\n"};
  }
  if (asked.help) return {WindowCommandLine::Action::Help, {}, {}, {}, line.Help()};
  if (asked.version) {
    return {WindowCommandLine::Action::Version,
            {},
            {},
            {},
            std::string("corvane ") + CORVANE_VERSION + "\n"};
  }
  if (result.image) {
    // Made absolute, as the file dialog gives it.
    result.image =
        QFile::encodeName(QFileInfo(QFile::decodeName(result.image->c_str())).absoluteFilePath())
            .toStdString();
  }
  return result;
}

}  // namespace corvane
