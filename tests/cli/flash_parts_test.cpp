// corvane-flash's own parts: reading the command line, the progress line, the
// JSON text, the timer as a deadline, the capture's deadline, the port's open
// as the session judges it and the second interrupt.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "cli/exit_status.h"
#include "cli/flash_options.h"
#include "cli/flash_session.h"
#include "cli/json_report.h"
#include "cli/ports_command.h"
#include "cli/progress_line.h"
#include "cli/terminal_surface.h"
#include "host/deadline_timer.h"
#include "host/disk_image_file.h"
#include "tests/support/fakes.h"

namespace corvane::flash {
namespace {

using namespace std::chrono_literals;

// Checks the command-line tool's parts mostly through tables: each test lists inputs with their
// expected results and runs them through the code in a loop. Parsing goes through
// ParseFlashOptions, which gets the words and the environment's port and gives back either options
// or an error text. Progress and capture deadlines are fed made-up time points, so those tests do
// not sleep. Output meant for a stream goes to a temporary file and is read back, and the opening
// of a port is run against fakes. In this first table the error is only a fragment of the message.
struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> envPort;
  std::string error;  // empty: parses
};

// GoogleTest finds this function by argument-dependent lookup when it prints a parameter, so it
// must stay in the namespace of OptionsCase. Without it a failure would show the struct as raw
// bytes.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores. The errors here are fragments, which lets a message be reworded around them; the
// exact texts are pinned in UsageErrorsInTheProgramsOwnWords.
const OptionsCase kOptionCases[] = {
    {"ProgramWithEverything",
     {"--port=/dev/ttyUSB0", "program", "a.cry", "--erase", "data", "--no-reset", "--baud", "57600",
      "--wait", "0.5", "--log", "x.log", "--verbose", "--json"},
     std::nullopt,
     ""},
    {"PortFromTheEnvironment", {"reset"}, "/dev/ttyS0", ""},
    {"PortsNeedsNoPort", {"ports"}, std::nullopt, ""},
    {"NoPort", {"capture"}, std::nullopt, "no port given"},
    {"EmptyEnvironmentPort", {"capture"}, "", "no port given"},
    {"NoCommand", {"--port", "p"}, std::nullopt, "no command given"},
    {"UnknownCommand", {"--port", "p", "flash"}, std::nullopt, "unknown command \"flash\""},
    {"UnknownOption", {"--port", "p", "reset", "-x"}, std::nullopt, "unknown option \"-x\""},
    {"EraseWithoutKind", {"--port", "p", "erase"}, std::nullopt, "erase needs one of"},
    {"EraseWrongKind", {"--port", "p", "erase", "eeprom"}, std::nullopt, "erase expects"},
    {"ProgramWithoutImage", {"--port", "p", "program"}, std::nullopt, "program needs one image"},
    {"ProgramTwoImages", {"--port", "p", "program", "a", "b"}, std::nullopt, "program needs one"},
    {"CaptureWithOperand", {"--port", "p", "capture", "x"}, std::nullopt, "takes no arguments"},
    {"ProgressModes",
     {"--port", "p", "--progress", "never", "--progress=always", "capture"},
     std::nullopt,
     ""},
    {"ProgressWithQuiet",
     {"--port", "p", "--quiet", "--progress=always", "reset"},
     std::nullopt,
     ""},
    {"ProgressUnknown",
     {"--port", "p", "--progress=sometimes", "capture"},
     std::nullopt,
     "--progress expects auto, always or never, got \"sometimes\""},
    {"ProgressEmpty",
     {"--port", "p", "--progress=", "capture"},
     std::nullopt,
     "--progress expects auto, always or never, got \"\""},
    {"ProgressWithoutValue",
     {"--port", "p", "capture", "--progress"},
     std::nullopt,
     "--progress needs a value"},
    {"EraseOptionOutsideProgram",
     {"--port", "p", "capture", "--erase", "all"},
     std::nullopt,
     "--erase belongs to program"},
    {"NoResetOutsideProgram",
     {"--port", "p", "erase", "all", "--no-reset"},
     std::nullopt,
     "--no-reset belongs"},
    // A script may give every command the same options; reset does not capture.
    {"WaitOnReset", {"--port", "p", "reset", "--wait", "3"}, std::nullopt, ""},
    {"BaudNotANumber", {"--port", "p", "reset", "--baud", "fast"}, std::nullopt, "--baud expects"},
    {"BaudZero", {"--port", "p", "reset", "--baud", "0"}, std::nullopt, "--baud expects"},
    {"NegativeWait", {"--port", "p", "capture", "--wait", "-1"}, std::nullopt, "--wait expects"},
    {"WaitTooLong", {"--port", "p", "capture", "--wait", "1e9"}, std::nullopt, "--wait expects"},
    {"MissingValue", {"capture", "--port"}, std::nullopt, "--port needs a value"},
    {"ValueOnAFlag", {"--port", "p", "capture", "--quiet=yes"}, std::nullopt, "takes no value"},
    {"VerboseAndQuiet",
     {"--port", "p", "capture", "--verbose", "--quiet"},
     std::nullopt,
     "exclude each other"},
};

class FlashOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(FlashOptionsTest, ParsesOrSaysWhy) {
  const OptionsCase& c = GetParam();
  const ParsedOptions parsed = ParseFlashOptions(c.args, c.envPort);
  // The empty error needs its own branch: find("") succeeds at position 0 of any string, so the
  // search below would accept whatever message came back.
  if (c.error.empty()) {
    EXPECT_TRUE(parsed.options.has_value()) << parsed.error;
  } else {
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
  }
}

// The generator puts the case's name where GoogleTest would put its index, so a failure reads as
// Cases/FlashOptionsTest.ParsesOrSaysWhy/NoPort and can be picked with a filter, however the table
// is reordered.
INSTANTIATE_TEST_SUITE_P(Cases, FlashOptionsTest, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlashOptions, ProgressModeIsTheLastGiven) {
  struct Case {
    std::vector<std::string> args;
    ProgressMode mode;
  };
  // The command is ports because it parses without a port. The last row matters most: an explicit
  // auto after never must give Auto again, so auto has to count as a value given and not as the
  // absence of one.
  const Case cases[] = {
      {{"ports"}, ProgressMode::Auto},
      {{"--progress=never", "ports"}, ProgressMode::Never},
      {{"--progress", "always", "ports"}, ProgressMode::Always},
      {{"--progress=never", "--progress", "auto", "ports"}, ProgressMode::Auto},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = ParseFlashOptions(c.args, std::nullopt);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->progress, c.mode) << c.args.front();
  }
}

TEST(FlashOptions, ReadsEveryValue) {
  const ParsedOptions parsed = ParseFlashOptions(
      {"--port=/dev/ttyUSB0", "program", "a.cry", "--erase", "data", "--no-reset", "--baud",
       "57600", "--wait", "0.5", "--log", "x.log", "--verbose", "--json"},
      "/dev/ignored");
  // ASSERT stops the test here when parsing failed; the reference below would otherwise be taken
  // from an empty optional.
  ASSERT_TRUE(parsed.options);
  const FlashOptions& o = *parsed.options;
  EXPECT_EQ(o.command, Command::Program);
  EXPECT_EQ(o.port, "/dev/ttyUSB0") << "--port wins over CORVANE_PORT";
  EXPECT_EQ(o.image, "a.cry");
  EXPECT_EQ(o.erase, EraseKind::Data);
  EXPECT_FALSE(o.reset);
  EXPECT_EQ(o.baud, 57600);
  EXPECT_DOUBLE_EQ(o.waitSeconds, 0.5);
  EXPECT_EQ(o.logPath, "x.log");
  EXPECT_TRUE(o.verbose);
  EXPECT_TRUE(o.json);
  // No --progress was among the words, so this is the default.
  EXPECT_EQ(o.progress, ProgressMode::Auto);

  // The short options take two command lines, one with -q and one with -v, because quiet and
  // verbose together are a usage error.
  const ParsedOptions shorts =
      ParseFlashOptions({"-q", "capture", "--progress", "never", "-p", "p"}, std::nullopt);
  ASSERT_TRUE(shorts.options) << shorts.error;
  EXPECT_TRUE(shorts.options->quiet);
  EXPECT_EQ(shorts.options->progress, ProgressMode::Never);
  const ParsedOptions verbose = ParseFlashOptions({"reset", "-v", "-p", "p"}, std::nullopt);
  ASSERT_TRUE(verbose.options) << verbose.error;
  EXPECT_TRUE(verbose.options->verbose) << "-v is --verbose";

  // With only a command and the environment's port, the remaining fields show their defaults.
  const ParsedOptions defaults = ParseFlashOptions({"capture"}, "COM 1");
  ASSERT_TRUE(defaults.options);
  EXPECT_EQ(defaults.options->port, "COM 1");
  EXPECT_EQ(defaults.options->baud, 115200);
  EXPECT_DOUBLE_EQ(defaults.options->waitSeconds, 30);
  EXPECT_TRUE(defaults.options->reset);
}

// Each --port is one more board, in the order given; CORVANE_PORT may name
// several. A station's ports are its jig's, never the environment's.
TEST(FlashOptions, SeveralPortsInTheOrderGiven) {
  // The single port is filled in only when exactly one is known: with none or with several it
  // stays empty, and callers have to use the list.
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> env;
    std::vector<std::string> ports;
    std::string port;  // the one session's, when there is one port
  };
  // Spaces around a comma are dropped while those inside a name are kept, so "a, b ,c" gives a, b
  // and c but "COM 1" stays one port. A --port replaces the environment's whole list and is not
  // added to it: "a" against "b,c" leaves just a.
  const Case cases[] = {
      {{"--port", "b", "program", "x", "--port", "a"}, std::nullopt, {"b", "a"}, ""},
      {{"--port", "a", "capture"}, "b,c", {"a"}, "a"},
      {{"capture"}, "a, b ,c", {"a", "b", "c"}, ""},
      {{"capture"}, "COM 1", {"COM 1"}, "COM 1"},
      {{"station", "x"}, "a,b", {}, ""},
      {{"station", "x", "--port", "a", "--port", "b"}, std::nullopt, {"a", "b"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParsedOptions parsed = ParseFlashOptions(c.args, c.env);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->ports, c.ports);
    EXPECT_EQ(parsed.options->port, c.port);
  }
  // The environment names a port here although --watch and --port exclude each other. That the
  // line parses shows that a station leaves the variable out of that check too.
  const ParsedOptions station =
      ParseFlashOptions({"station", "a.cry", "--watch", "/tmp/jig", "--erase", "program"}, "p");
  ASSERT_TRUE(station.options) << station.error;
  EXPECT_EQ(station.options->command, Command::Station);
  EXPECT_EQ(station.options->image, "a.cry");
  EXPECT_EQ(station.options->watch, "/tmp/jig");
  EXPECT_EQ(station.options->erase, EraseKind::Program);
  EXPECT_TRUE(station.options->Programs());

  struct Bad {
    const char* env;
    const char* error;
  };
  // An empty entry is reported with the variable's whole value, since there is no name to quote,
  // and a trailing comma counts as one. A repeated port is reported by its own name, after the
  // space in front of it was trimmed.
  for (const Bad& b : {Bad{"a,,b", "CORVANE_PORT holds an empty port name: \"a,,b\""},
                       Bad{"a,", "CORVANE_PORT holds an empty port name: \"a,\""},
                       Bad{"a, a", "the port a is given twice"}}) {
    const ParsedOptions parsed = ParseFlashOptions({"reset"}, std::string(b.env));
    EXPECT_FALSE(parsed.options) << b.env;
    EXPECT_EQ(parsed.error, b.error);
  }
}

// The json flag lies beside the options in the result because the options are empty after an
// error. The caller can thus still learn in which form to report the failure.
TEST(FlashOptions, JsonIsKnownAfterAUsageError) {
  const ParsedOptions parsed = ParseFlashOptions({"--json", "bogus"}, std::nullopt);
  EXPECT_FALSE(parsed.options);
  EXPECT_TRUE(parsed.json);
}

// Every way of writing the same command line reads the same.
TEST(FlashOptions, EveryFormReadsTheSame) {
  const std::vector<std::vector<std::string>> forms = {
      {"--port", "/dev/ttyS1", "--baud", "9600", "program", "a.cry", "--erase", "all"},
      {"--port=/dev/ttyS1", "--baud=9600", "program", "a.cry", "--erase=all"},
      {"program", "a.cry", "--erase", "all", "--baud", "9600", "--port", "/dev/ttyS1"},
      {"--erase", "all", "--port", "/dev/ttyS1", "program", "--baud", "9600", "a.cry"},
      {"--port", "/dev/ttyS1", "--baud", "9600", "--erase", "all", "--", "program", "a.cry"},
      // The short options, with their values apart or joined.
      {"-p", "/dev/ttyS1", "-b", "9600", "program", "a.cry", "--erase", "all"},
      {"program", "-p/dev/ttyS1", "a.cry", "-b9600", "--erase=all"},
      // A later value overrides an earlier one (but each --port is one more port).
      {"--port", "/dev/ttyS1", "--baud", "300", "program", "a.cry", "--erase", "data", "--baud",
       "9600", "--erase", "all"},
  };
  for (const std::vector<std::string>& args : forms) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // The environment's port differs from the expected one on purpose. A form whose port option
    // was not recognised would otherwise be able to pass with the right port from the wrong place.
    const ParsedOptions parsed = ParseFlashOptions(args, "/dev/ignored");
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->command, Command::Program);
    EXPECT_EQ(parsed.options->port, "/dev/ttyS1");
    EXPECT_EQ(parsed.options->baud, 9600);
    EXPECT_EQ(parsed.options->image, "a.cry");
    EXPECT_EQ(parsed.options->erase, EraseKind::All);
  }
}

// After "--" every word is an operand, even one that looks like an option; a
// "--" before the command's word ends the program's options, one after it the
// command's. A lone "-" is a word anyway.
TEST(FlashOptions, DoubleDashEndsTheOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string image;
  };
  // In the second row the first "--" ends the program's options, "program" is then read as the
  // command, the next "--" ends the command's options and the last one is left as the image's
  // name. In the row with --log, the word "--port=" is taken as the log's name, so it does not
  // count as an empty port.
  const Case cases[] = {
      {{"--port", "p", "program", "--", "--erase"}, "--erase"},
      {{"--port", "p", "--", "program", "--", "--"}, "--"},
      {{"--port", "p", "program", "-"}, "-"},
      // What follows an option that takes a value is its value, as written.
      {{"--log", "--port=", "--port", "p", "program", "a"}, "a"},
      {{"--port", "p", "program", "--", "--erase="}, "--erase="},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = ParseFlashOptions(c.args, std::nullopt);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->image, c.image);
    // An unset erase proves that "--erase" was taken as a file name only and did not act as an
    // option as well.
    EXPECT_FALSE(parsed.options->erase);
  }
}

TEST(FlashOptions, HelpAndVersionNeedNoCommand) {
  // Several of these lines are errors without the help option: an unknown command, a missing port,
  // or verbose together with quiet. Help has to win over those checks. It does not excuse a
  // malformed option: "--help=1" is refused in the table of usage errors below.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"-h"},
                                             {"capture", "--help"},
                                             {"bogus", "-h"},
                                             {"capture", "-v", "-h"},
                                             {"--verbose", "--quiet", "-h"}}) {
    const ParsedOptions parsed = ParseFlashOptions(args, std::nullopt);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(parsed.options->help);
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"capture", "--version"}}) {
    const ParsedOptions version = ParseFlashOptions(args, std::nullopt);
    ASSERT_TRUE(version.options) << version.error;
    EXPECT_TRUE(version.options->version);
  }
}

// The usage errors word for word: scripts and docs/corvane-flash.md quote them.
TEST(FlashOptions, UsageErrorsInTheProgramsOwnWords) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // These texts are compared whole, so any rewording has to be made here too. A missing value is
  // reported under the option as typed ("-p needs a value"), but a value that was read and refused
  // under the long name ("--port needs a port name"). Ports are compared without regard to case or
  // spaces, so "COM 3" and "com3" collide, and the message quotes the later spelling.
  const Case cases[] = {
      {{"--port", "p", "program", "a", "--force"}, "unknown option \"--force\""},
      {{"--port", "p", "reset", "--bogus=1"}, "unknown option \"--bogus=1\""},
      {{"capture", "--port"}, "--port needs a value"},
      {{"capture", "--port", "p", "--log"}, "--log needs a value"},
      {{"capture", "--port", ""}, "--port needs a port name"},
      // "--name=" is an empty value, never the next word.
      {{"capture", "--port=", "p"}, "--port needs a port name"},
      {{"--port", "p", "capture", "--log=", "x"}, "--log needs a file name"},
      {{"--port", "p", "reset", "--baud=", "9600"},
       "--baud expects a speed in baud, a whole number from 1 to 100000000, got \"\""},
      {{"capture", "--port", "p", "--log", ""}, "--log needs a file name"},
      {{"capture", "--port", "p", "--json=yes"}, "--json takes no value"},
      {{"capture", "--port", "p", "--help=1"}, "--help takes no value"},
      {{"capture", "--port", "p", "--quiet=true"}, "--quiet takes no value"},
      {{"--port", "p", "program", "a", "--no-reset="}, "--no-reset takes no value"},
      {{"--port", "p", "reset", "--baud", "fast"},
       "--baud expects a speed in baud, a whole number from 1 to 100000000, got \"fast\""},
      {{"--port", "p", "capture", "--wait", "-1"},
       "--wait expects seconds from 0 (forever) to 86400, got \"-1\""},
      {{"--port", "p", "program", "a", "--erase", "flash"},
       "--erase expects all, program or data, got \"flash\""},
      {{"--port", "p", "erase", "all", "--erase", "all"}, "--erase belongs to program and station"},
      {{"--port", "p", "reset", "--no-reset"}, "--no-reset belongs to program and station"},
      {{"--port", "p", "program", "a", "--watch", "d"}, "--watch belongs to station"},
      {{"--port", "p", "--port", "q", "--port", "p", "reset"}, "the port p is given twice"},
      {{"--port", "COM 3", "--port", "com3", "reset"}, "the port com3 is given twice"},
      {{"station", "a", "--watch", "d", "--port", "p"}, "--watch and --port exclude each other"},
      {{"station"}, "station needs one image file"},
      {{"station", "a", "--watch", ""}, "--watch needs a folder"},
      {{"--port", "p", "ports", "x"}, "ports takes no arguments, got \"x\""},
      {{"--port", "p"}, "no command given"},
      {{"capture"}, "no port given: use --port NAME or set CORVANE_PORT"},
      // The first problem in the order given is the one named.
      {{"--port", "p", "capture", "--quiet=1", "--verbose=1"}, "--quiet takes no value"},
      {{"--port", "p", "capture", "--wait", "-1", "--baud", "0"},
       "--wait expects seconds from 0 (forever) to 86400, got \"-1\""},
      {{"--port", "p", "x", "capture"}, "unknown command \"x\""},
      // A command's option before the command's word is still its own.
      {{"--erase", "all", "--port", "p", "capture"}, "--erase belongs to program and station"},
      {{"--port", "p", "capture", "--progress", "sometimes"},
       "--progress expects auto, always or never, got \"sometimes\""},
      // The short options read as the long ones.
      {{"capture", "-p"}, "-p needs a value"},
      {{"-p", "", "capture"}, "--port needs a port name"},
      {{"-p", "p", "reset", "-b", "0"},
       "--baud expects a speed in baud, a whole number from 1 to 100000000, got \"0\""},
      {{"-p", "p", "capture", "-v", "-q"}, "--verbose and --quiet exclude each other"},
      {{"-p", "p", "capture", "-V"}, "unknown option \"-V\""},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = ParseFlashOptions(c.args, std::nullopt);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.error, c.error);
  }
}

// --help must show every option there is, and only those.
TEST(FlashOptions, HelpShowsEveryOption) {
  const std::string help = FlashUsage();
  const std::vector<std::string> names = FlashOptionNames();
  // Looking for one known name first guards the loop: with an empty list it would check nothing
  // and pass.
  ASSERT_NE(std::find(names.begin(), names.end(), "--no-reset"), names.end());
  for (const std::string& name : names) {
    // The spaces on both sides keep a name from being found inside a longer one. They also bind
    // the help text: every option there needs a space before and after it, even where its
    // description starts on the next line.
    EXPECT_NE(help.find(" " + name + " "), std::string::npos) << name;
  }
}

TEST(FlashOptions, HelpListsEveryExitStatus) {
  const std::string help = FlashUsage();
  for (const Outcome o : {Outcome::Complete, Outcome::TargetError, Outcome::Usage,
                          Outcome::PortError, Outcome::NotCaptured, Outcome::Timeout,
                          Outcome::FileError, Outcome::WriteError, Outcome::Interrupted}) {
    // The line break, the indent of two spaces and the space behind the number make this match a
    // row of the status list only. A plain search for "1" would already be satisfied by the 130 of
    // an interrupted run.
    EXPECT_NE(help.find("\n  " + std::to_string(ExitStatus(o)) + " "), std::string::npos)
        << OutcomeName(o);
  }
}

// What --json names each outcome, and the status it exits with.
TEST(ExitStatus, EveryOutcomeHasItsNameAndStatus) {
  struct Case {
    Outcome outcome;
    const char* name;
    int status;
  };
  // The names and numbers are written out rather than taken from the code, because scripts depend
  // on both; a changed value must fail here.
  const Case cases[] = {
      {Outcome::Complete, "complete", 0},
      {Outcome::TargetError, "target-error", 1},
      {Outcome::Usage, "usage", 2},
      {Outcome::PortError, "port-error", 3},
      {Outcome::NotCaptured, "not-captured", 4},
      {Outcome::Timeout, "timeout", 5},
      {Outcome::FileError, "file-error", 6},
      {Outcome::WriteError, "write-error", 7},
      {Outcome::Interrupted, "interrupted", 130},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(OutcomeName(c.outcome), c.name) << c.status;
    EXPECT_EQ(ExitStatus(c.outcome), c.status) << c.name;
    Report report;
    report.outcome = c.outcome;
    // Whatever did not complete says why; a report without a reason says null.
    const std::string reason = c.status == 0 ? "" : "\"reason\": null, ";
    // The whole text is compared, so the order of the keys and the six decimals of the seconds are
    // fixed as well. The "status" in the JSON is the report's own text field and not the exit
    // status: it is null here even for the outcome that exits with 7.
    EXPECT_EQ(ReportJson(report), std::string("{\"outcome\": \"") + c.name + "\", " + reason +
                                      "\"target_id\": null, \"status\": null, "
                                      "\"blocks\": 0, \"bytes\": 0, \"seconds\": 0.000000}");
  }
}

// What a progress line wrote, through a real stream.
class WrittenStream {
 public:
  // tmpfile may fail and give a null pointer, which is why tests assert on File() before they
  // write. The file vanishes by itself when it is closed.
  WrittenStream() : file_(std::tmpfile()) {}
  ~WrittenStream() {
    // fclose must not be given a null pointer, and the constructor may have left one.
    if (file_ != nullptr) std::fclose(file_);
  }
  std::FILE* File() const { return file_; }
  std::string Text() const {
    // The stream was last written to, and C allows reading from it only after a flush or a
    // repositioning. The rewind also makes the text start at the first byte, whatever the position
    // was.
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    // The character is held in an int so that a byte 0xFF stays distinct from EOF; in a char the
    // two could be equal and cut the text short.
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
};

struct ProgressCase {
  std::int64_t done;
  std::int64_t total;
  std::chrono::milliseconds elapsed;
  const char* text;
};

TEST(FormatProgress, ShowsBlocksPercentRateAndTimeLeft) {
  // Second row: 812 blocks of 24 bytes in 2 s are 19488 / 2 = 9744 bytes a second, shown as 9.7
  // KB/s, so a KB is 1000 bytes. The percentage is cut and not rounded: 812 / 2731 is 29.7 and
  // shows 29. The 1919 blocks left at 406 a second take 4.7 s, shown as 5. With nothing done there
  // is no rate to divide by, hence the dashes. Hours are not limited to two digits.
  const ProgressCase cases[] = {
      {0, 2731, 0ms, "  0/2731 blocks    0%  0.0 KB/s  -:--:-- left"},
      {812, 2731, 2000ms, "  812/2731 blocks   29%  9.7 KB/s  0:00:05 left"},
      {2731, 2731, 10000ms, "  2731/2731 blocks  100%  6.6 KB/s  0:00:00 left"},
      {100, 100000, 1000ms, "  100/100000 blocks    0%  2.4 KB/s  0:16:39 left"},
      {1, 1000000, 2000ms, "  1/1000000 blocks    0%  0.0 KB/s  555:33:18 left"},
      // The time left to the nearest second: 13.75 s and 13.4 s.
      {4, 15, 5000ms, "  4/15 blocks   26%  0.0 KB/s  0:00:14 left"},
      {5, 72, 1000ms, "  5/72 blocks    6%  0.1 KB/s  0:00:13 left"},
  };
  for (const ProgressCase& c : cases) {
    EXPECT_EQ(FormatProgress(c.done, c.total, c.elapsed), c.text);
  }
}

TEST(ProgressLine, AtMostTenUpdatesASecondAndAlwaysTheLast) {
  WrittenStream out;
  ASSERT_NE(out.File(), nullptr);
  {
    // The inner scope ends the progress line's life before the file is read, so whatever it writes
    // up to its end is counted.
    ProgressLine line(out.File(), true);
    const auto t0 = ProgressLine::Clock::time_point{} + 1h;
    line.Show(0, 100, t0);
    // These 99 updates fall between 1 and 99 ms after the first draw, all inside the minimum
    // interval. None is drawn at once, and each replaces the one held back before it, so the Tick
    // at 150 ms draws 99/100.
    for (int done = 1; done < 100; ++done) line.Show(done, 100, t0 + done * 1ms);
    EXPECT_TRUE(line.NextDue()) << "an update is held back";
    line.Tick(t0 + 150ms);
    EXPECT_FALSE(line.NextDue());
    // Only 10 ms have passed since the last draw, yet this one must appear: the final state is not
    // held back.
    line.Show(100, 100, t0 + 160ms);
    line.Finish(t0 + 170ms);
  }
  const std::string written = out.Text();
  std::size_t draws = 0;
  // Each draw begins with one carriage return to overwrite the line before, so counting them
  // counts the draws.
  for (const char c : written) draws += c == '\r';
  EXPECT_EQ(draws, 3u) << "the first, the one held back, the last: " << written;
  EXPECT_NE(written.find("99/100 blocks"), std::string::npos) << written;
  EXPECT_NE(written.find("100/100 blocks  100%"), std::string::npos) << written;
  EXPECT_EQ(written.back(), '\n');
}

// The rate and the time left are of the whole run so far, whenever the line
// is drawn again: after a held-back update, and after a response line made
// it clear the line.
TEST(ProgressLine, RateIsOverTheWholeRun) {
  WrittenStream out;
  ASSERT_NE(out.File(), nullptr);
  {
    ProgressLine line(out.File(), true);
    const auto t0 = ProgressLine::Clock::time_point{} + 1h;
    line.Show(0, 4000, t0);
    line.Show(500, 4000, t0 + 1s);
    // Clear must not restart the measurement. Counted from this moment, at 1 s, the 1000 blocks
    // drawn at 2.1 s would show 24000 / 1.1 = 21.8 KB/s instead of the 11.4 expected below.
    line.Clear();
    // This update is drawn, a good while after the last one. The next comes 1 ms later, is held
    // back and waits for the Tick, which must then compute with its own time and not with that of
    // the held update.
    line.Show(999, 4000, t0 + 2s - 1ms);
    line.Show(1000, 4000, t0 + 2s);
    line.Tick(t0 + 2s + ProgressLine::kMinInterval);
    line.Finish(t0 + 2s + ProgressLine::kMinInterval);
  }
  const std::string written = out.Text();
  // 1000 blocks of 24 bytes in the 2.1 s since the start; 3000 to go at that pace.
  EXPECT_NE(written.find("\r  1000/4000 blocks   25%  11.4 KB/s  0:00:06 left"), std::string::npos)
      << written;
}

TEST(ProgressLine, NothingWhenNotATerminal) {
  WrittenStream out;
  ASSERT_NE(out.File(), nullptr);
  {
    // With false even the final update and Finish stay silent, so a redirected stream gets neither
    // carriage returns nor an empty line.
    ProgressLine line(out.File(), false);
    line.Show(0, 10, ProgressLine::Clock::now());
    line.Show(10, 10, ProgressLine::Clock::now());
    line.Finish(ProgressLine::Clock::now());
  }
  EXPECT_EQ(out.Text(), "");
}

// Where no terminal shows the progress: a plain line at each tenth, at most
// one every ten seconds, the end at once, and the last state of a run that
// stopped. The clock is driven: "tick" is the session coming back when the
// marks said a line is due.
TEST(ProgressMarks, ATenthAtMostEveryTenSecondsAndTheEnd) {
  // The markers share a field with the block count and are negative so that no real count can be
  // mistaken for one.
  constexpr std::int64_t kTick = -1;
  constexpr std::int64_t kFinish = -2;
  constexpr std::int64_t kNoRun = -3;  // the handlers' total 0
  struct Event {
    std::chrono::milliseconds at;
    std::int64_t done;  // or kTick, kFinish, kNoRun
  };
  struct Case {
    const char* what;
    std::int64_t total;
    std::vector<Event> events;
    std::vector<std::string> lines;  // "done/total" of each line, in order
  };
  // Both generated runs begin with 0 blocks at 0 ms, the update from which the ten seconds are
  // counted.
  std::vector<Event> everySecond;  // 100 blocks, one a second
  for (int i = 0; i <= 100; ++i) everySecond.push_back({i * 1000ms, i});
  std::vector<Event> fast;  // 100 blocks in 9.9 s
  for (int i = 0; i <= 100; ++i) fast.push_back({i * 99ms, i});
  // In the third case 1/10 arrives at 5 s and is held; 9999 ms is still too early and 10 s writes
  // it. 2/10 at 12 s is then replaced by 3/10 at 15 s, so the tick at 20 s writes only the newer.
  // In the jump, 37 passes a tenth and is written, 39 is still within the same tenth, and 40 is
  // the next. A count that falls back to 0 begins a new run, whose end is again written at once.
  const Case cases[] = {
      {"a long run",
       100,
       everySecond,
       {"10/100", "20/100", "30/100", "40/100", "50/100", "60/100", "70/100", "80/100", "90/100",
        "100/100"}},
      {"a run shorter than the interval says its end only", 100, fast, {"100/100"}},
      // A tenth reached before the interval is over is written when it is.
      {"tenths faster than the interval",
       10,
       {{0ms, 0},
        {5s, 1},
        {9999ms, kTick},
        {10s, kTick},
        {12s, 2},
        {15s, 3},
        {20s, kTick},
        {21s, 4},
        {30s, kTick}},
       {"1/10", "3/10", "4/10"}},
      {"a jump past several tenths waits for the next one",
       100,
       {{0ms, 0}, {11s, 37}, {22s, 39}, {23s, 40}},
       {"37/100", "40/100"}},
      {"a run that stopped says where",
       100,
       {{0ms, 0}, {11s, 12}, {12s, 14}, {13s, kFinish}, {14s, kFinish}},
       {"12/100", "14/100"}},
      {"nothing new since the last line", 100, {{0ms, 0}, {11s, 10}, {12s, kFinish}}, {"10/100"}},
      {"a run ended by no run", 100, {{0ms, 0}, {5s, 50}, {6s, kNoRun}, {7s, kNoRun}}, {"50/100"}},
      {"each run from its own start",
       10,
       {{0ms, 0}, {1s, 10}, {2s, 0}, {3s, 10}},
       {"10/10", "10/10"}},
  };
  for (const Case& c : cases) {
    // Fresh marks for each case, since they remember the last line and the start of the run.
    ProgressMarks marks;
    const auto t0 = ProgressMarks::Clock::time_point{} + 1h;
    std::vector<std::string> lines;
    const auto take = [&](const std::optional<std::string>& line) {
      if (!line) return;
      // The marks return the bare line without a line break; ending it is left to whoever prints
      // it.
      EXPECT_EQ(line->find_first_of("\r\n"), std::string::npos) << c.what << ": " << *line;
      // A line starts with two spaces, and the count ends at the next one: "  10/100 blocks" gives
      // "10/100". The rate and the time left are dropped, since FormatProgress has its own test.
      lines.push_back(line->substr(2, line->find(' ', 2) - 2));
    };
    for (const Event& e : c.events) {
      const auto now = t0 + e.at;
      if (e.done == kTick) {
        // The due time has to be read before Tick, which clears it when it writes the held line.
        const auto due = marks.NextDue();
        take(marks.Tick(now));
        if (due && now >= *due) {
          // Once a due line was taken nothing may remain due. A session that sleeps until NextDue
          // would otherwise wake at once, again and again, with nothing to write.
          EXPECT_FALSE(marks.NextDue()) << c.what;
        }
      } else if (e.done == kFinish) {
        take(marks.Finish(now));
      } else if (e.done == kNoRun) {
        take(marks.Show(0, 0, now));
      } else {
        take(marks.Show(e.done, c.total, now));
      }
    }
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

// corvane-flash ports: what --port takes, a line each; what each is with
// --verbose; none at all said on stderr, and no failure.
TEST(PortsCommand, ListsNamesAndWhatEachIsAndSaysWhenThereIsNone) {
  // The fields are given by position: name, device, COM number, whether built in, then vendor id,
  // product id, serial number, manufacturer and product. Most are strings, so two swapped ones
  // would still compile.
  const SerialPortInfo uart{"/dev/ttyS0", "/dev/ttyS0", 1, true, "", "", "", "", ""};
  const SerialPortInfo adapter{"/dev/serial/by-id/usb-x-if00",
                               "/dev/ttyUSB0",
                               std::nullopt,
                               false,
                               "0403",
                               "6001",
                               "A1",
                               "FTDI",
                               "Bad\x1b[2Jname"};
  const SerialPortInfo unknown{
      "/dev/ttyUSB2", "/dev/ttyUSB2", std::nullopt, false, "", "", "", "", ""};
  struct Case {
    const char* what;
    std::vector<SerialPortInfo> ports;
    std::vector<std::string> args;
    bool terminal;
    std::string out;
    std::string err;
  };
  // In the verbose list the names are padded to the longest, here 28 characters, plus two spaces;
  // a port about which nothing is known gets no padding. The device is shown only where it differs
  // from the name. An escape byte in a product name passes unchanged to a file but becomes a
  // visible symbol on a terminal. The notice about no ports goes to stderr, so that stdout stays
  // empty or holds nothing but JSON.
  const Case cases[] = {
      {"names",
       {uart, adapter, unknown},
       {"ports"},
       false,
       "/dev/ttyS0\n/dev/serial/by-id/usb-x-if00\n/dev/ttyUSB2\n",
       ""},
      {"verbose",
       {uart, adapter, unknown},
       {"ports", "--verbose"},
       false,
       "/dev/ttyS0                    COM 1, built-in UART\n"
       "/dev/serial/by-id/usb-x-if00  /dev/ttyUSB0, USB 0403:6001 FTDI Bad\x1b[2Jname, serial A1\n"
       "/dev/ttyUSB2\n",
       ""},
      {"verbose on a terminal",
       {adapter},
       {"ports", "--verbose"},
       true,
       "/dev/serial/by-id/usb-x-if00  /dev/ttyUSB0, USB 0403:6001 FTDI Bad\u241b[2Jname, serial "
       "A1\n",
       ""},
      {"none", {}, {"ports"}, false, "", "corvane-flash: no serial ports found\n"},
      {"none as JSON",
       {},
       {"ports", "--json"},
       false,
       "{\"outcome\": \"complete\", \"ports\": [], \"details\": []}\n",
       "corvane-flash: no serial ports found\n"},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = ParseFlashOptions(c.args, std::nullopt);
    ASSERT_TRUE(parsed.options) << c.what << ": " << parsed.error;
    WrittenStream out;
    WrittenStream err;
    EXPECT_EQ(ListPorts(*parsed.options, c.ports, out.File(), c.terminal, err.File()), 0) << c.what;
    EXPECT_EQ(out.Text(), c.out) << c.what;
    EXPECT_EQ(err.Text(), c.err) << c.what;
  }
}

TEST(JsonReport, PortsListTextExactly) {
  SerialPortInfo uart{"/dev/ttyS0", "/dev/ttyS0", 1, true, "", "", "", "", ""};
  SerialPortInfo adapter{"/dev/serial/by-id/usb-FTDI \"A\"-port0",
                         "/dev/ttyUSB0",
                         std::nullopt,
                         false,
                         "0403",
                         "6001",
                         "A50285BI",
                         "FTDI",
                         "FT232R USB UART"};
  // This port has a COM number but is neither built in nor known by USB ids. Its kind is therefore
  // null and its description an empty string, while the other unknown texts become null.
  SerialPortInfo unknown{"COM17", "COM17", 17, false, "", "", "", "", ""};
  const std::string none =
      "\"vendor_id\": null, \"product_id\": null, \"serial_number\": null, "
      "\"manufacturer\": null, \"product\": null";
  struct Case {
    std::vector<SerialPortInfo> ports;
    std::string text;
  };
  const Case cases[] = {
      {{}, "{\"outcome\": \"complete\", \"ports\": [], \"details\": []}"},
      {{uart},
       "{\"outcome\": \"complete\", \"ports\": [\"/dev/ttyS0\"], \"details\": [{\"name\": "
       "\"/dev/ttyS0\", \"device\": \"/dev/ttyS0\", \"com\": \"COM 1\", \"kind\": \"built-in\", " +
           none + ", \"description\": \"COM 1, built-in UART\"}]}"},
      {{adapter, unknown},
       "{\"outcome\": \"complete\", \"ports\": [\"/dev/serial/by-id/usb-FTDI \\\"A\\\"-port0\", "
       "\"COM17\"], \"details\": [{\"name\": \"/dev/serial/by-id/usb-FTDI \\\"A\\\"-port0\", "
       "\"device\": \"/dev/ttyUSB0\", \"com\": null, \"kind\": \"usb\", \"vendor_id\": \"0403\", "
       "\"product_id\": \"6001\", \"serial_number\": \"A50285BI\", \"manufacturer\": \"FTDI\", "
       "\"product\": \"FT232R USB UART\", \"description\": \"/dev/ttyUSB0, USB 0403:6001 FTDI "
       "FT232R USB UART, serial A50285BI\"}, {\"name\": \"COM17\", \"device\": \"COM17\", "
       "\"com\": \"COM 17\", \"kind\": null, " +
           none + ", \"description\": \"\"}]}"},
  };
  // The list "ports" keeps the bare names in the order given, and "details" repeats them in the
  // same order with the rest.
  for (const Case& c : cases) EXPECT_EQ(PortsJson(c.ports), c.text);
}

TEST(JsonReport, EscapesWhatATargetMaySend) {
  EXPECT_EQ(JsonString("12\"4"), "\"12\\\"4\"");
  EXPECT_EQ(JsonString("a\\b"), "\"a\\\\b\"");
  struct Case {
    const char* what;
    std::string text;  // UTF-8
    const char* json;
  };
  // The output is pure ASCII. A character beyond 16 bits becomes a surrogate pair: U+1F600 less
  // 0x10000 is 0xF600, whose upper ten bits 0x3D give d83d and whose lower ten 0x200 give de00.
  // Bytes that are not UTF-8, such as the lone 0xff and the cut-off 0xc3, each become one fffd, so
  // the result remains valid JSON.
  const Case cases[] = {
      {"control characters", "\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
      {"received bytes as characters", "\x01\x7f\u00FF", "\"\\u0001\\u007f\\u00ff\""},
      {"beyond Latin-1", "\u20AC\U0001F600", "\"\\u20ac\\ud83d\\ude00\""},
      {"not UTF-8", "a\xff\xc3", "\"a\\ufffd\\ufffd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.what;
  Report r;
  r.outcome = Outcome::Timeout;
  r.reason = "FAILED - Comms Timeout Error";
  r.targetId = "1234";
  r.blocks = 3;
  r.bytes = 72;
  r.seconds = 20.5;
  EXPECT_EQ(ReportJson(r),
            "{\"outcome\": \"timeout\", \"reason\": \"FAILED - Comms Timeout Error\", "
            "\"target_id\": \"1234\", \"status\": null, \"blocks\": 3, \"bytes\": 72, "
            "\"seconds\": 20.500000}");
  // The same report is used again, so blocks and bytes keep their 3 and 72 in the second text.
  // Only the fields set here change.
  r.outcome = Outcome::TargetError;
  r.reason = "Invalid Record Received ->\u00FF\x1b";
  r.targetId = "12\u00E94";
  r.status = "\u00FF010";
  r.seconds = 1.0 / 3;
  EXPECT_EQ(
      ReportJson(r),
      "{\"outcome\": \"target-error\", \"reason\": \"Invalid Record Received ->\\u00ff\\u001b\", "
      "\"target_id\": \"12\\u00e94\", \"status\": \"\\u00ff010\", \"blocks\": 3, \"bytes\": 72, "
      "\"seconds\": 0.333333}");
}

// Each line stays one line on every stream; on a terminal no control
// character of a target's reaches the terminal itself.
TEST(StreamLine, KeepsOneLineAndTheTerminalSafe) {
  struct Case {
    const char* what;
    std::string text;
    std::string onAStream;
    std::string onATerminal;
  };
  // CR and LF are replaced on every stream, as either would break the line. The other control
  // characters are replaced on a terminal only, by the symbol at U+2400 plus their code: ESC,
  // 0x1B, becomes U+241B. DEL has its own symbol at U+2421. U+009B has none and is spelled out,
  // since a terminal may take it for the start of a control sequence. The string with the NUL
  // needs its length given, or it would end after the "a".
  const std::vector<Case> cases{
      {"plain", "Device Reset", "Device Reset", "Device Reset"},
      {"Latin-1 as UTF-8", "caf\u00E9\u00FF", "caf\u00E9\u00FF", "caf\u00E9\u00FF"},
      {"lone CR and LF", "a\rb\nc", "a\u240Db\u240Ac", "a\u240Db\u240Ac"},
      {"NUL", std::string("a\0b", 3), std::string("a\0b", 3), "a\u2400b"},
      {"escape and DEL", "\x1B[2J\x7F", "\x1B[2J\x7F", "\u241B[2J\u2421"},
      {"CSI as a received byte", "\u009B2J", "\u009B2J", "<U+009B>2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StreamLine(c.text, false), c.onAStream);
    EXPECT_EQ(StreamLine(c.text, true), c.onATerminal);
  }
}

TEST(DeadlineTimer, RepeatsUntilDisabledAndRestartsOnArming) {
  DeadlineTimer timer;
  EXPECT_FALSE(timer.Deadline());
  timer.SetInterval(500);
  EXPECT_FALSE(timer.Deadline()) << "setting the interval does not start it";
  const auto before = SteadyClock::now();
  timer.SetEnabled(true);
  ASSERT_TRUE(timer.Deadline());
  // The timer reads the clock itself, a little after "before" was taken, so only a lower bound can
  // be checked.
  EXPECT_GE(*timer.Deadline(), before + 500ms);
  EXPECT_FALSE(timer.TakeExpiry(*timer.Deadline() - 1ms));
  // The deadline is copied first because a successful TakeExpiry moves it.
  const auto due = *timer.Deadline();
  EXPECT_TRUE(timer.TakeExpiry(due));
  // The next deadline is counted from the one that was due and not from the moment it was noticed,
  // so late polling does not make the timer drift.
  EXPECT_EQ(*timer.Deadline(), due + 500ms) << "the next interval begins";
  timer.SetInterval(2000);
  EXPECT_GE(*timer.Deadline(), before + 2000ms) << "a running timer starts a full interval";
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Deadline());
  // Even an hour later nothing expires: a disabled timer has no deadline left that could be
  // reached.
  EXPECT_FALSE(timer.TakeExpiry(SteadyClock::now() + 1h));
}

TEST(CaptureDeadline, ZeroWaitsForeverAnyOtherWaitEndsThen) {
  const auto now = SteadyClock::time_point{} + 1h;
  EXPECT_EQ(CaptureDeadline(0, now), std::nullopt);
  struct Case {
    double seconds;
    SteadyClock::duration after;
  };
  // The last row is the longest wait the command line accepts, and half a second shows that
  // fractions are not cut to whole seconds.
  const Case cases[] = {{0.5, 500ms}, {1, 1s}, {kDefaultWaitSeconds, 30s}, {86'400, 24h}};
  for (const Case& c : cases)
    EXPECT_EQ(CaptureDeadline(c.seconds, now), now + c.after) << c.seconds;
}

// An open is judged by the line settings as well: a device that opened but
// refused them is an open that failed, with their reason, as the value the
// session waits on.
TEST(ConnectOutcome, AnOpenThatFailsInTheLineSettingsIsAnOpenFailure) {
  struct Case {
    const char* what;
    bool connects;
    int configError;
    bool opened;
    const char* reason;
  };
  // The middle row is the one that matters: the device itself opens, but EINVAL, 22 on the usual
  // platforms, comes from its settings. The session must hear of one failed open with that reason,
  // and the port must not count as open afterwards.
  const Case cases[] = {
      {"opened and set", true, 0, true, ""},
      {"opened, the settings refused", true, EINVAL, false, "Error 22"},
      {"the device did not open", false, 0, false, "Error 2"},
  };
  for (const Case& c : cases) {
    testing::FakePort port;
    port.open = false;
    port.failOpens = c.connects ? 0 : 1;
    // Set in every row, but it shows only where the open itself fails; the row with refused
    // settings must report 22 and not this 2.
    port.openError = 2;
    port.configError = c.configError;
    testing::FakeSurface surface;
    testing::FakeTimer timer;
    testing::FixedClock clock;
    // The control is declared after the fakes it works with, so it is destroyed before them.
    TargetControl control(surface, timer, clock, port, std::make_unique<DiskImageFile>());
    control.SetPortSettings({"/dev/ttyUSB0", 115200});
    control.Start(nullptr);
    // Exactly one report per start, whether it went well or not; the assertion also guards the
    // index 0 used below.
    ASSERT_EQ(surface.connects.size(), 1u) << c.what;
    EXPECT_EQ(surface.connects[0].opened, c.opened) << c.what;
    EXPECT_EQ(surface.connects[0].port, "/dev/ttyUSB0") << c.what;
    EXPECT_EQ(surface.connects[0].reason, c.reason) << c.what;
    EXPECT_EQ(control.PortOpen(), c.opened) << c.what;
  }
}

}  // namespace
}  // namespace corvane::flash
