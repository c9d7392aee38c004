// corvane-flash's own parts: reading the command line, the progress line, the
// JSON text and the timer as a deadline.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/deadline_timer.h"
#include "cli/exit_status.h"
#include "cli/flash_options.h"
#include "cli/json_report.h"
#include "cli/progress_line.h"
#include "cli/terminal_surface.h"

namespace corvane::flash {
namespace {

using namespace std::chrono_literals;

struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> envPort;
  std::string error;  // empty: parses
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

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
  if (c.error.empty()) {
    EXPECT_TRUE(parsed.options.has_value()) << parsed.error;
  } else {
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashOptionsTest, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlashOptions, ReadsEveryValue) {
  const ParsedOptions parsed = ParseFlashOptions(
      {"--port=/dev/ttyUSB0", "program", "a.cry", "--erase", "data", "--no-reset", "--baud",
       "57600", "--wait", "0.5", "--log", "x.log", "--verbose", "--json"},
      "/dev/ignored");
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

  const ParsedOptions defaults = ParseFlashOptions({"capture"}, "COM 1");
  ASSERT_TRUE(defaults.options);
  EXPECT_EQ(defaults.options->port, "COM 1");
  EXPECT_EQ(defaults.options->baud, 115200);
  EXPECT_DOUBLE_EQ(defaults.options->waitSeconds, 30);
  EXPECT_TRUE(defaults.options->reset);
}

TEST(FlashOptions, JsonIsKnownAfterAUsageError) {
  const ParsedOptions parsed = ParseFlashOptions({"--json", "bogus"}, std::nullopt);
  EXPECT_FALSE(parsed.options);
  EXPECT_TRUE(parsed.json);
}

TEST(FlashOptions, HelpListsEveryExitStatus) {
  const std::string help = FlashUsage();
  for (const Outcome o :
       {Outcome::Complete, Outcome::TargetError, Outcome::Usage, Outcome::PortError,
        Outcome::NotCaptured, Outcome::Timeout, Outcome::FileError, Outcome::Interrupted}) {
    EXPECT_NE(help.find("\n  " + std::to_string(ExitStatus(o)) + " "), std::string::npos)
        << OutcomeName(o);
  }
}

// What a progress line wrote, through a real stream.
class WrittenStream {
 public:
  WrittenStream() : file_(std::tmpfile()) {}
  ~WrittenStream() {
    if (file_ != nullptr) std::fclose(file_);
  }
  std::FILE* File() const { return file_; }
  std::string Text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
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
  const ProgressCase cases[] = {
      {0, 2731, 0ms, "  0/2731 blocks    0%  0.0 KB/s  -:--:-- left"},
      {812, 2731, 2000ms, "  812/2731 blocks   29%  9.7 KB/s  0:00:05 left"},
      {2731, 2731, 10000ms, "  2731/2731 blocks  100%  6.6 KB/s  0:00:00 left"},
      {100, 100000, 1000ms, "  100/100000 blocks    0%  2.4 KB/s  0:16:39 left"},
      {1, 1000000, 2000ms, "  1/1000000 blocks    0%  0.0 KB/s  555:33:18 left"},
  };
  for (const ProgressCase& c : cases) {
    EXPECT_EQ(FormatProgress(c.done, c.total, c.elapsed), c.text);
  }
}

TEST(ProgressLine, AtMostTenUpdatesASecondAndAlwaysTheLast) {
  WrittenStream out;
  ASSERT_NE(out.File(), nullptr);
  {
    ProgressLine line(out.File(), true);
    const auto t0 = ProgressLine::Clock::time_point{} + 1h;
    line.Show(0, 100, t0);
    for (int done = 1; done < 100; ++done) line.Show(done, 100, t0 + done * 1ms);
    EXPECT_TRUE(line.NextDue()) << "an update is held back";
    line.Tick(t0 + 150ms);
    EXPECT_FALSE(line.NextDue());
    line.Show(100, 100, t0 + 160ms);
    line.Finish(t0 + 170ms);
  }
  const std::string written = out.Text();
  std::size_t draws = 0;
  for (const char c : written) draws += c == '\r';
  EXPECT_EQ(draws, 3u) << "the first, the one held back, the last: " << written;
  EXPECT_NE(written.find("99/100 blocks"), std::string::npos) << written;
  EXPECT_NE(written.find("100/100 blocks  100%"), std::string::npos) << written;
  EXPECT_EQ(written.back(), '\n');
}

TEST(ProgressLine, NothingWhenNotATerminal) {
  WrittenStream out;
  ASSERT_NE(out.File(), nullptr);
  {
    ProgressLine line(out.File(), false);
    line.Show(0, 10, ProgressLine::Clock::now());
    line.Show(10, 10, ProgressLine::Clock::now());
    line.Finish(ProgressLine::Clock::now());
  }
  EXPECT_EQ(out.Text(), "");
}

TEST(JsonReport, EscapesWhatATargetMaySend) {
  EXPECT_EQ(JsonString("12\"4"), "\"12\\\"4\"");
  EXPECT_EQ(JsonString("a\\b"), "\"a\\\\b\"");
  EXPECT_EQ(JsonString(std::string("\x01\x7f\xff", 3)), "\"\\u0001\\u007f\\u00ff\"");
  Report r;
  r.outcome = Outcome::Timeout;
  r.targetId = "1234";
  r.blocks = 3;
  r.bytes = 72;
  r.seconds = 20.5;
  EXPECT_EQ(ReportJson(r),
            "{\"outcome\": \"timeout\", \"target_id\": \"1234\", \"status\": null, \"blocks\": 3, "
            "\"bytes\": 72, \"seconds\": 20.500000}");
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
  const std::vector<Case> cases{
      {"plain", "Device Reset", "Device Reset", "Device Reset"},
      {"Latin-1 as UTF-8", "caf\u00E9\u00FF", "caf\u00E9\u00FF", "caf\u00E9\u00FF"},
      {"lone CR and LF", "a\rb\nc", "a\u240Db\u240Ac", "a\u240Db\u240Ac"},
      {"NUL", std::string("a\0b", 3), std::string("a\0b", 3), "a\u2400b"},
      {"escape and DEL", "\x1B[2J\x7F", "\x1B[2J\x7F", "\u241B[2J\u2421"},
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
  EXPECT_GE(*timer.Deadline(), before + 500ms);
  EXPECT_FALSE(timer.TakeExpiry(*timer.Deadline() - 1ms));
  const auto due = *timer.Deadline();
  EXPECT_TRUE(timer.TakeExpiry(due));
  EXPECT_EQ(*timer.Deadline(), due + 500ms) << "the next interval begins";
  timer.SetInterval(2000);
  EXPECT_GE(*timer.Deadline(), before + 2000ms) << "a running timer starts a full interval";
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Deadline());
  EXPECT_FALSE(timer.TakeExpiry(SteadyClock::now() + 1h));
}

}  // namespace
}  // namespace corvane::flash
