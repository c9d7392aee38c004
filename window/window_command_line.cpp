/*
 * Turns the program's arguments into one WindowCommandLine: an action with its message for help,
 * version or a mistake, or else the start-up values that were given. The checks run in a fixed
 * order and the first that applies returns, so later ones may rely on earlier ones. Nothing is
 * printed and the process is not ended here; the caller gets the text and acts on it.
 */
#include "window/window_command_line.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include "corvane_version.h"
#include "protocol/line_speed.h"

namespace corvane {

namespace {

// Qt's own help text names the program by the running binary, which needs an
// application object; the window's usage is written out instead.
QString Usage(const QCommandLineParser& parser) {
  QString text = QStringLiteral("Usage: corvane [--port NAME] [--baud RATE] [--image FILE]\n");
  text += QStringLiteral("The Corvane Utility window.\n");
  // helpText() starts with its own usage line; keep only the option list.
  const QString help = parser.helpText();
  const qsizetype options = help.indexOf(QStringLiteral("Options:"));
  // Without that heading indexOf gives -1, and the text stays at the two lines above.
  if (options >= 0) text += QStringLiteral("\n") + help.mid(options);
  return text;
}

}  // namespace

WindowCommandLine ParseWindowCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  const QCommandLineOption port(QStringLiteral("port"),
                                QStringLiteral("Open port NAME at start-up instead of COM 1."),
                                QStringLiteral("NAME"));
  const QCommandLineOption baud(QStringLiteral("baud"),
                                QStringLiteral("Start with speed RATE in Baud Rate."),
                                QStringLiteral("RATE"));
  const QCommandLineOption image(QStringLiteral("image"),
                                 QStringLiteral("Choose FILE as the image, as File does."),
                                 QStringLiteral("FILE"));
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Show the version and exit."));
  parser.addOptions({port, baud, image, help, version});

  WindowCommandLine result;
  // Returns a copy of the shared result, so an error may still carry a port stored before a bad
  // speed was found.
  const auto fail = [&](const QString& why) {
    result.action = WindowCommandLine::Action::Error;
    result.message = ("corvane: " + why + "\n" + Usage(parser)).toStdString();
    return result;
  };
  // parse(), not process(): process() exits by itself, with status 1.
  if (!parser.parse(arguments)) return fail(parser.errorText());
  // Asked before the checks below, so "--help --version stray" shows the help; an unknown option
  // has already failed in parse().
  if (parser.isSet(help)) {
    result.action = WindowCommandLine::Action::Help;
    result.message = Usage(parser).toStdString();
    return result;
  }
  if (parser.isSet(version)) {
    result.action = WindowCommandLine::Action::Version;
    result.message = std::string("corvane ") + CORVANE_VERSION + "\n";
    return result;
  }
  if (!parser.positionalArguments().isEmpty()) {
    return fail(QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments()[0]));
  }
  for (const QCommandLineOption* option : {&port, &baud, &image}) {
    // value() gives just the last occurrence: "--baud 9600 --baud 1200" would quietly become 1200.
    if (parser.values(*option).size() > 1) {
      return fail(QStringLiteral("--%1 given more than once.").arg(option->names().front()));
    }
    // "--port=" parses as set with an empty value. isSet() comes first because value() is also
    // empty for an option that was not given.
    if (parser.isSet(*option) && parser.value(*option).isEmpty()) {
      return fail(QStringLiteral("Missing value after '--%1'.").arg(option->names().front()));
    }
  }
  // Names as the file system spells them, whatever the locale.
  if (parser.isSet(port)) result.port = QFile::encodeName(parser.value(port)).toStdString();
  if (parser.isSet(baud)) {
    // The speed is parsed just to check it; the text is passed on as typed.
    if (!ParseUsableSpeed(parser.value(baud).toStdString())) {
      return fail(QStringLiteral("'%1' is not a speed in baud.").arg(parser.value(baud)));
    }
    result.baud = parser.value(baud).toStdString();
  }
  if (parser.isSet(image)) {
    // Made absolute against the current directory now: "a.cry" started in /work becomes
    // "/work/a.cry". The file need not exist for this.
    result.image =
        QFile::encodeName(QFileInfo(parser.value(image)).absoluteFilePath()).toStdString();
  }
  return result;
}

}  // namespace corvane
