// The real corvane-flash against the real corvane-target on a pseudo-terminal:
// each exit status from the fault that causes it.

#include "flash_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "protocol/hex.h"
#include "protocol/outgoing_records.h"
#include "protocol/response_records.h"
#include "serial/port_list.h"

namespace corvane::testing {
namespace {

constexpr std::size_t kImageSize = 1000;  // 42 blocks, the last one filled up
constexpr std::size_t kPaddedSize = 1008;

std::string ImageBytes() {
  std::string bytes;
  for (std::size_t i = 0; i < kImageSize; ++i) bytes.push_back(static_cast<char>((i * 131) & 0xFF));
  return bytes;
}

// What --json reports; a null pointer expects null.
struct JsonExpectation {
  const char* outcome;
  const char* targetId;
  const char* status;  // kAnswered: the last answer's, whichever it was
  int blocks;          // -1: as far as the run got
};
constexpr const char* kAnswered = "answered";

struct FlashCase {
  const char* name;
  std::vector<std::string> target;  // corvane-target's options
  std::vector<std::string> args;    // {port}, {image}, {missing}, {empty} are replaced
  int exitCode;
  std::string outHas;  // in stdout, or in stderr with --json
  std::string errHas;
  bool imageWritten = false;
  std::vector<std::string> env = {};
  int signal = 0;  // sent once the status lines show "Programming from"
  std::optional<JsonExpectation> json = std::nullopt;
  std::string logHas = "";          // in the --log file {log}
  bool silent = false;              // nothing at all on stdout
  bool changeImage = false;         // the image grows once the status lines show "Programming from"
  std::string targetReceived = "";  // in the target's summary of what it received
  FlashProcess::Interrupts interrupts = FlashProcess::Interrupts::Default;

  FlashCase Target(std::vector<std::string> options) && {
    target = std::move(options);
    return std::move(*this);
  }
  FlashCase WritesTheImage() && {
    imageWritten = true;
    return std::move(*this);
  }
  FlashCase Env(std::vector<std::string> entries) && {
    env = std::move(entries);
    return std::move(*this);
  }
  FlashCase Signalled(int sig, std::string reason) && {
    signal = sig;
    errHas = std::move(reason);
    return std::move(*this);
  }
  FlashCase Json(JsonExpectation expected) && {
    json = expected;
    return std::move(*this);
  }
  FlashCase Logs(std::string text) && {
    logHas = std::move(text);
    return std::move(*this);
  }
  FlashCase Silent() && {
    silent = true;
    return std::move(*this);
  }
  FlashCase ChangesTheImage() && {
    changeImage = true;
    return std::move(*this);
  }
  FlashCase TargetReceived(std::string summary) && {
    targetReceived = std::move(summary);
    return std::move(*this);
  }
  FlashCase InterruptIgnored() && {
    interrupts = FlashProcess::Interrupts::Ignored;
    return std::move(*this);
  }
};

void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

// A run that ends with exitCode and says outHas where its status lines go.
FlashCase Says(const char* name, std::vector<std::string> args, int exitCode, std::string outHas) {
  return {name, {}, std::move(args), exitCode, std::move(outHas), ""};
}

// A run that ends with exitCode and gives errHas as its reason on stderr.
FlashCase Fails(const char* name, std::vector<std::string> args, int exitCode, std::string errHas) {
  return {name, {}, std::move(args), exitCode, "", std::move(errHas)};
}

const std::vector<std::string> kProgram = {"--port", "{port}", "program", "{image}"};
const std::vector<std::string> kJsonProgram = {"--port", "{port}", "--json", "program", "{image}"};
// Nothing reached the board: the target received no record.
const std::string kUntouched = " 0 records received";

const FlashCase kCases[] = {
    Says("ProgramWithEraseWritesTheImage",
         {"--port", "{port}", "program", "{image}", "--erase", "all"}, 0, "Programming Complete")
        .WritesTheImage(),
    Says("PortFromTheEnvironment", {"program", "{image}", "--no-reset"}, 0, "Programming Complete")
        .WritesTheImage()
        .Env({"CORVANE_PORT={port}"}),
    // The capture, 42 blocks and the reset; without the reset one record less.
    Says("ResetAfterTheRun", kProgram, 0, "Device Reset")
        .WritesTheImage()
        .TargetReceived(" 44 records received"),
    Says("NoResetSendsNoReset", {"--port", "{port}", "program", "{image}", "--no-reset"}, 0,
         "Programming Complete")
        .WritesTheImage()
        .TargetReceived(" 43 records received"),
    Says("ErrorBitsInAnAcknowledgement", kProgram, 1, "ERROR - Error during Programming")
        .Target({"--block-status", "3:0x0040"}),
    Says("NotInLoaderModeDuringTheRun", kProgram, 1, "ERROR - System not in Loader Mode")
        .Target({"--block-status", "2:0x1000"}),
    Says("CaptureGoesOnThroughCode2Answers", {"--port", "{port}", "capture", "--wait", "10"}, 0,
         "Device in Loader Mode")
        .Target({"--code2-first", "2"}),
    // Captured at the fifth request, 2 s on: longer than --wait 1 allows,
    // and --wait 0 is no deadline at all.
    Says("WaitZeroWaitsForever", {"--port", "{port}", "capture", "--wait", "0"}, 0,
         "Device in Loader Mode")
        .Target({"--code2-first", "4"}),
    Fails("ShortWaitGivesUpOnALateAnswer", {"--port", "{port}", "capture", "--wait", "1"}, 4,
          "the target was not captured within 1 s")
        .Target({"--code2-first", "4"}),
    Says("EraseData", {"--port", "{port}", "erase", "data"}, 0, "EEPROM Erased"),
    Says("Reset", {"--port", "{port}", "reset"}, 0, "Device Reset"),
    Says("VerboseShowsTheResponseLines", {"--port", "{port}", "--verbose", "capture"}, 0,
         " !1234000103400076\n"),
    // The short options, as other flashers spell them.
    Says("ShortOptions", {"capture", "-v", "-p", "{port}", "-b", "115200"}, 0,
         " !1234000103400076\n"),
    Says("LogKeepsBothLogs", {"--port", "{port}", "--log", "{log}", "program", "{image}"}, 0,
         "Programming Complete")
        .WritesTheImage()
        .Logs(" response "),
    Says("QuietPrintsNothing", {"--port", "{port}", "--quiet", "program", "{image}"}, 0, "")
        .WritesTheImage()
        .Silent(),
    Says("QuietStillLogs", {"--port", "{port}", "--quiet", "--log", "{log}", "program", "{image}"},
         0, "")
        .WritesTheImage()
        .Silent()
        .Logs(" response "),
    Says("PortsNeedsNoPort", {"ports"}, 0, ""),
    Fails("UnknownOptionIsUsage", {"--port", "{port}", "program", "{image}", "--force"}, 2,
          "unknown option \"--force\"")
        .TargetReceived(kUntouched),
    Fails("LogThatCannotBeOpenedIsUsage", {"--port", "{port}", "--log", "{nodir}", "capture"}, 2,
          "corvane-flash: cannot open the log ")
        .TargetReceived(kUntouched),
    {"NoSuchPort",
     {},
     {"--port", "/nonexistent/ttyUSB9", "capture"},
     3,
     "Could not open Comm Port /nonexistent/ttyUSB9",
     "could not open the port /nonexistent/ttyUSB9: No such file or directory"},
    Fails("TargetThatNeverAnswersIsNotCaptured", {"--port", "{port}", "capture", "--wait", "1"}, 4,
          "the target was not captured within 1 s")
        .Target({"--silent-every", "1"}),
    // Refused before the board was touched.
    Fails("MissingImage", {"--port", "{port}", "program", "{missing}"}, 6, "cannot read the image")
        .TargetReceived(kUntouched),
    Fails("DirectoryAsImage", {"--port", "{port}", "program", "{folder}"}, 6, "not a regular file")
        .TargetReceived(kUntouched),
    Fails("EmptyImage", {"--port", "{port}", "program", "{empty}", "--erase", "all"}, 6,
          "the file is empty")
        .TargetReceived(kUntouched),
    // What the target holds is not the file as it is now.
    Says("ImageChangedDuringTheRun", kProgram, 6, "Error accessing file ")
        .Target({"--baud", "9600"})
        .ChangesTheImage(),
    // A target gone mid-run ends the run at once; an unanswered erase waits
    // out the real 20 s watchdog.
    Says("TargetGoneDuringTheRunTimesOut", kProgram, 5, "FAILED - Comms Timeout Error")
        .Target({"--close-after", "2"}),
    Says("SlowUnansweredEraseTimesOut", {"--port", "{port}", "erase", "all"}, 5,
         "ERROR - No response to ERASE command")
        .Target({"--silent", "2"}),
    Says("InterruptedMidRun", kProgram, 130, "Programming from")
        .Target({"--baud", "9600"})
        .Signalled(SIGINT, "Interrupted"),
    Says("TerminatedMidRun", kProgram, 130, "Programming from")
        .Target({"--baud", "9600"})
        .Signalled(SIGTERM, "Interrupted"),
    // An answer to another command during the run ends the run at once.
    Says("AnswerThatEndsTheRunsSupervision", kProgram, 1,
         "Device Reset\n  Programming Aborted\nTarget ID:              1234\n")
        .Target({"--block-code", "3:9"}),
    // What the target sent, byte for byte as characters, UTF-8 encoded.
    Says("ReceivedBytesAsCharacters", {"--port", "{port}", "capture"}, 0,
         "Invalid Record Received ->#~%GARBAGE\u00E9\u00FF%~#\n")
        .Target({"--garbage", "1"}),
    // Started as a script's background job: the interrupt is not the program's.
    Says("IgnoredInterruptStaysIgnored", kProgram, 0, "Programming Complete")
        .Target({"--baud", "9600"})
        .Signalled(SIGINT, "")
        .InterruptIgnored()
        .WritesTheImage(),
    // Every outcome by its name in the report.
    Says("JsonReportOfAWholeRun", kJsonProgram, 0, "Programming Complete")
        .WritesTheImage()
        .Json({"complete", "1234", "4010", 42}),
    Says("JsonReportOfAnAbort", kJsonProgram, 1, "ERROR - Error during Programming")
        .Target({"--block-status", "3:0x0040"})
        .Json({"target-error", "1234", "4050", 2}),
    Fails("JsonReportOfAUsageError", {"--json", "--port", "{port}", "capture", "--force"}, 2,
          "unknown option")
        .Json({"usage", nullptr, nullptr, 0}),
    // The status lines are on stderr too: they say it, once.
    FlashCase{"JsonReportOfAPortError",
              {},
              {"--json", "--port", "/nonexistent/ttyUSB9", "capture"},
              3,
              "Could not open Comm Port /nonexistent/ttyUSB9\n  No such file or directory\n",
              ""}
        .Json({"port-error", nullptr, nullptr, 0}),
    Fails("JsonReportOfATargetNeverCaptured",
          {"--json", "--port", "{port}", "capture", "--wait", "1"}, 4, "not captured within 1 s")
        .Target({"--silent-every", "1"})
        .Json({"not-captured", nullptr, nullptr, 0}),
    Says("JsonReportOfATimeout", kJsonProgram, 5, "FAILED - Comms Timeout Error")
        .Target({"--close-after", "2"})
        .Json({"timeout", "1234", "4010", 2}),
    Fails("JsonReportOfAFileError", {"--json", "--port", "{port}", "program", "{missing}"}, 6,
          "cannot read the image")
        .Json({"file-error", nullptr, nullptr, 0})
        .TargetReceived(kUntouched),
    Says("JsonReportOfAnInterrupt",
         {"--port", "{port}", "--json", "--log", "{log}", "program", "{image}"}, 130,
         "Programming from")
        .Target({"--baud", "9600"})
        .Signalled(SIGINT, "Interrupted")
        .Json({"interrupted", "1234", kAnswered, -1}),
};

const std::string kNoPortsFound = "corvane-flash: no serial ports found";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A plain progress line, as written where no terminal is: nothing redrawn.
bool IsProgressLine(const std::string& line) {
  if (line.rfind("  ", 0) != 0 || line.find_first_of("\r\n") != std::string::npos) return false;
  long long done = 0;
  long long total = 0;
  int percent = 0;
  double rate = 0;
  char left[16] = {};
  int end = 0;
  const int read = std::sscanf(line.c_str(), " %lld/%lld blocks %d%% %lf KB/s %15s left%n", &done,
                               &total, &percent, &rate, left, &end);
  return read == 5 && end == static_cast<int>(line.size()) && done <= total;
}

// The last line says the whole image (42 blocks).
bool EndsWithTheRunsEnd(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  return !lines.empty() && lines.back().rfind("  42/42 blocks  100%", 0) == 0;
}

// Waits until the file holds text; false by the deadline.
bool WaitForFile(const std::filesystem::path& file, const std::string& text) {
  const auto deadline = SteadyClock::now() + kFlashDeadline;
  while (ReadFile(file).find(text) == std::string::npos) {
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class FlashProcessTest : public ::testing::TestWithParam<FlashCase> {
 protected:
  std::vector<std::string> Fill(std::vector<std::string> words, const std::string& port) const {
    for (std::string& w : words) {
      w = Replace(w, "{port}", port);
      w = Replace(w, "{image}", folder_ / "image.cry");
      w = Replace(w, "{missing}", folder_ / "missing.cry");
      w = Replace(w, "{empty}", folder_ / "empty.cry");
      w = Replace(w, "{log}", folder_ / "flash.log");
      w = Replace(w, "{nodir}", folder_ / "no-such-folder/flash.log");
      w = Replace(w, "{folder}", folder_ / ".");
    }
    return words;
  }

  TempFolder folder_;
};

TEST_P(FlashProcessTest, ExitsWithTheStatusOfWhatHappened) {
  const FlashCase& c = GetParam();
  const std::string image = ImageBytes();
  WriteFile(folder_ / "image.cry", image);
  WriteFile(folder_ / "empty.cry", "");
  std::vector<std::string> targetArgs = {"--output", folder_ / "received.bin"};
  targetArgs.insert(targetArgs.end(), c.target.begin(), c.target.end());
  TargetProcess target(targetArgs);
  ASSERT_TRUE(target.Started()) << target.err;
  const std::string port = target.SlavePath();

  FlashProcess flash(Fill(c.args, port), Fill(c.env, port), -1, c.interrupts);
  if (c.signal != 0 || c.changeImage) {
    // With --json the status lines go to stderr: the log shows them too.
    ASSERT_TRUE(c.json ? WaitForFile(folder_ / "flash.log", "Programming from")
                       : flash.WaitForOutput("Programming from"))
        << flash.out;
    if (c.signal != 0) flash.Signal(c.signal);
    if (c.changeImage) std::ofstream(folder_ / "image.cry", std::ios::app) << "more";
  }
  const FlashProcess::Finished done = flash.Wait();
  EXPECT_EQ(done.exitCode, c.exitCode) << "stdout:\n" << done.out << "stderr:\n" << done.err;
  const std::string& statusLines = c.json ? done.err : done.out;
  EXPECT_NE(statusLines.find(c.outHas), std::string::npos) << statusLines;
  EXPECT_NE(done.err.find(c.errHas), std::string::npos) << done.err;
  if (c.exitCode == 0 && !c.json) {
    // stderr is a pipe: plain progress lines at most, ending with the run's end.
    for (const std::string& line : Lines(done.err)) {
      EXPECT_TRUE(IsProgressLine(line) || line == kNoPortsFound) << done.err;
    }
    if (c.imageWritten && !c.silent) {
      EXPECT_TRUE(EndsWithTheRunsEnd(done.err)) << done.err;
    }
  }

  if (c.silent) {
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(done.err, "");
  }
  if (!c.logHas.empty()) {
    const std::string log = ReadFile(folder_ / "flash.log");
    EXPECT_NE(log.find(c.logHas), std::string::npos) << log;
    EXPECT_NE(log.find(" status   Programming Complete\n"), std::string::npos) << log;
  }

  if (c.signal != 0) {
    // The port was closed and its lock released: the next program opens it at once.
    FlashProcess next({"--port", port, "capture", "--wait", "5"});
    const FlashProcess::Finished again = next.Wait();
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("Port " + port + " open"), std::string::npos) << again.out;
  }

  if (c.json) {
    const nlohmann::json o = nlohmann::json::parse(done.out, nullptr, false);
    ASSERT_TRUE(o.is_object()) << done.out;
    // A member that is missing or of another type reads as the fallback.
    const auto member = [&](const char* key) {
      return o.contains(key) ? o.at(key) : nlohmann::json();
    };
    const auto text = [&](const char* key) {
      const nlohmann::json v = member(key);
      return v.is_string() ? v.get<std::string>() : std::string();
    };
    const auto number = [&](const char* key, double fallback) {
      const nlohmann::json v = member(key);
      return v.is_number() ? v.get<double>() : fallback;
    };
    EXPECT_EQ(text("outcome"), c.json->outcome);
    const auto expectText = [&](const char* key, const char* expected) {
      const nlohmann::json v = member(key);
      if (expected == nullptr) {
        EXPECT_TRUE(o.contains(key) && v.is_null()) << key << " in " << done.out;
      } else if (expected == kAnswered) {
        EXPECT_TRUE(v.is_string()) << key << " in " << done.out;
      } else {
        EXPECT_EQ(text(key), expected) << key;
      }
    };
    expectText("target_id", c.json->targetId);
    expectText("status", c.json->status);
    const int blocks = static_cast<int>(number("blocks", -1));
    if (c.json->blocks >= 0) {
      EXPECT_EQ(blocks, c.json->blocks);
    } else {
      EXPECT_GE(blocks, 0);
    }
    // The last block is filled up on the wire; its bytes are the image's.
    const int bytes = std::min<int>(blocks * 24, kImageSize);
    EXPECT_EQ(number("bytes", -1), bytes);
    if (c.exitCode == 2) {
      EXPECT_EQ(number("seconds", -1), 0.0) << "no run was timed";
    } else {
      EXPECT_GT(number("seconds", -1), 0.0);
    }
  }

  target.Stop();
  if (c.imageWritten) {
    std::string expected = image;
    expected.resize(kPaddedSize, static_cast<char>(0xFF));
    EXPECT_EQ(ReadFile(folder_ / "received.bin"), expected);
  }
  if (!c.targetReceived.empty()) {
    EXPECT_NE(target.out.find(c.targetReceived), std::string::npos) << target.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FlashProcessTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With stderr on a terminal, the progress line is drawn and reaches the end;
// --quiet draws none but still writes the log.
TEST(FlashProgressLine, DrawnOnATerminalUnlessQuiet) {
  struct Case {
    const char* what;
    bool quiet;
    const char* progress;  // --progress, if given
  };
  for (const Case& c : {Case{"drawn", false, nullptr}, Case{"quiet", true, nullptr},
                        Case{"never", false, "never"}, Case{"always, quiet", true, "always"}}) {
    const bool drawn = c.progress != nullptr ? std::string(c.progress) == "always" : !c.quiet;
    TempFolder folder;
    WriteFile(folder / "image.cry", ImageBytes());
    TargetProcess target({"--baud", "115200"});
    ASSERT_TRUE(target.Started()) << target.err;
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> args = {"--port", target.SlavePath(), "--log", folder / "flash.log"};
    if (c.quiet) args.push_back("--quiet");
    if (c.progress != nullptr) args.push_back(std::string("--progress=") + c.progress);
    args.insert(args.end(), {"program", folder / "image.cry"});
    FlashProcess flash(args, {}, slave);
    ::close(slave);
    // Read as it comes, so the program never waits on a full terminal, until
    // the program has closed it.
    std::string screen;
    const auto deadline = SteadyClock::now() + kFlashDeadline;
    while (SteadyClock::now() < deadline && ReadSome(master, screen, deadline)) {
    }
    const FlashProcess::Finished done = flash.Wait();
    ::close(master);
    EXPECT_EQ(done.exitCode, 0) << c.what << done.out;
    EXPECT_EQ(done.out.empty(), c.quiet) << c.what;
    if (!drawn) {
      EXPECT_EQ(screen, "") << c.what;
    } else {
      EXPECT_NE(screen.find("42/42 blocks  100%"), std::string::npos) << screen;
      EXPECT_NE(screen.find("\r"), std::string::npos) << "the line is redrawn in place";
    }
    if (!c.quiet) {
      EXPECT_NE(done.out.find("Programming Complete"), std::string::npos) << done.out;
    }
    const std::string log = ReadFile(folder / "flash.log");
    EXPECT_NE(log.find(" status   Programming Complete\n"), std::string::npos) << c.what << log;
    EXPECT_NE(log.find(" !1234000103400076\n"), std::string::npos) << c.what << log;
  }
}

// A hostile target's controls (ESC, and CSI, OSC, DCS, ST and NEL as bytes)
// never reach a terminal: its lines are pictured there, also without
// --verbose in the status line that quotes them. A pipe and --log get the
// characters whole.
TEST(FlashHostileTarget, ItsControlsNeverReachATerminal) {
  const std::string whole =
      "\x1B[2J\u009B31m\u009D0;owned\u009C\u0090q\u009C\u0085!";  // each byte as its character
  const std::string pictured =
      "\u241B[2J<U+009B>31m<U+009D>0;owned<U+009C><U+0090>q<U+009C><U+0085>!";
  for (const bool verbose : {false, true}) {
    for (const bool terminal : {true, false}) {
      SCOPED_TRACE(std::string(terminal ? "stdout a terminal" : "stdout a pipe") +
                   (verbose ? ", verbose" : ""));
      TempFolder folder;
      TargetProcess target({"--controls", "1"});
      ASSERT_TRUE(target.Started()) << target.err;
      int master = -1;
      int slave = -1;
      if (terminal) {
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
      }
      std::vector<std::string> args = {"--port", target.SlavePath(), "--log", folder / "flash.log"};
      if (verbose) args.push_back("--verbose");
      args.push_back("capture");
      FlashProcess flash(args, {}, -1, FlashProcess::Interrupts::Default, slave);
      std::string screen;
      if (terminal) {
        ::close(slave);
        EXPECT_TRUE(ReadScreen(master, screen));
        ::close(master);
      }
      const FlashProcess::Finished done = flash.Wait();
      EXPECT_EQ(done.exitCode, 0) << done.err;
      if (!terminal) screen = done.out;
      const std::string line = "Invalid Record Received ->" + (terminal ? pictured : whole);
      EXPECT_NE(screen.find(line + (terminal ? "\r\n" : "\n")), std::string::npos) << screen;
      if (verbose) {
        EXPECT_NE(screen.find(" " + (terminal ? pictured : whole)), std::string::npos) << screen;
      }
      if (terminal) {
        EXPECT_EQ(FirstUnsafe(screen), std::nullopt);
      }
      EXPECT_NE(ReadFile(folder / "flash.log").find(" status   Invalid Record Received ->" + whole),
                std::string::npos);
    }
  }
}

// Where the program's stdout and stderr go.
enum class Streams {
  Apart,          // a pipe each
  OnePipe,        // 2>&1 into one pipe
  OneTerminal,    // both on one terminal
  ErrOnTerminal,  // stdout a pipe, stderr a terminal
};

struct Seen {
  int exitCode = -1;
  std::string out;     // the stdout pipe, or the one pipe
  std::string err;     // the stderr pipe
  std::string screen;  // the terminal, its CR LF read as LF
};

// Runs corvane-flash with its streams where the case puts them, the way a
// shell's 2>&1 and >&2 do.
Seen RunWithStreams(const std::vector<std::string>& args, Streams streams) {
  std::vector<std::string> argv = {CORVANE_FLASH_PATH};
  if (streams == Streams::OnePipe)
    argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", CORVANE_FLASH_PATH};
  if (streams == Streams::OneTerminal) {
    argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&2", CORVANE_FLASH_PATH};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  const bool terminal = streams == Streams::OneTerminal || streams == Streams::ErrOnTerminal;
  int master = -1;
  int slave = -1;
  if (terminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
  ChildProcess child(argv, {{"CORVANE_PORT", std::nullopt}}, ChildInput::Inherit, slave);
  Seen seen;
  if (terminal) {
    ::close(slave);
    const auto deadline = SteadyClock::now() + kFlashDeadline;
    while (SteadyClock::now() < deadline && ReadSome(master, seen.screen, deadline)) {
    }
    ::close(master);
    seen.screen.erase(std::remove(seen.screen.begin(), seen.screen.end(), '\r'), seen.screen.end());
  }
  const ChildProcess::Finished done = child.Finish(kFlashDeadline);
  seen.exitCode = done.exitCode;
  seen.out = done.out;
  seen.err = done.err;
  return seen;
}

// A port that cannot be opened is said once to whoever reads both streams:
// the status lines say it, and stderr repeats it only where it is read apart
// from them (or the status lines are not written at all).
TEST(FlashPortError, SaidOnceWhereTheStreamsMeet) {
  const std::string port = "/nonexistent/ttyUSB7";
  const std::string status = "Could not open Comm Port " + port + "\n  No such file or directory\n";
  const std::string message =
      "corvane-flash: could not open the port " + port + ": No such file or directory\n";
  // "COM n" names its device, in the status lines and in the message.
  const std::string comStatus =
      "Could not open Comm Port COM 999\n  No such file or directory\n  COM 999 is /dev/ttyS998\n";
  const std::string comMessage =
      "corvane-flash: could not open the port COM 999: No such file or directory; COM 999 is "
      "/dev/ttyS998\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Streams streams;
    std::string out;
    std::string err;
    std::string screen;
  };
  const std::vector<std::string> capture = {"--port", port, "capture"};
  const std::vector<std::string> quiet = {"--port", port, "--quiet", "capture"};
  const Case cases[] = {
      {"a pipe each", capture, Streams::Apart, status, message, ""},
      {"one pipe", capture, Streams::OnePipe, status, "", ""},
      {"one terminal", capture, Streams::OneTerminal, "", "", status},
      {"stderr alone on the terminal", capture, Streams::ErrOnTerminal, status, "", message},
      {"quiet on one terminal", quiet, Streams::OneTerminal, "", "", message},
      {"quiet into one pipe", quiet, Streams::OnePipe, message, "", ""},
      {"status lines on stderr with --json",
       {"--port", port, "--json", "capture"},
       Streams::Apart,
       "{\"outcome\": \"port-error\", \"reason\": \"No such file or directory\", \"target_id\": "
       "null, \"status\": null, \"blocks\": 0, "
       "\"bytes\": 0, \"seconds\": ",
       status,
       ""},
      {"COM n apart", {"--port", "COM 999", "capture"}, Streams::Apart, comStatus, comMessage, ""},
      {"COM n on one terminal",
       {"--port", "COM 999", "capture"},
       Streams::OneTerminal,
       "",
       "",
       comStatus},
  };
  for (const Case& c : cases) {
    const Seen seen = RunWithStreams(c.args, c.streams);
    EXPECT_EQ(seen.exitCode, 3) << c.what << "\n" << seen.out << seen.err << seen.screen;
    EXPECT_EQ(seen.out.substr(0, c.out.size()), c.out) << c.what;
    if (c.out.find("outcome") == std::string::npos) {
      EXPECT_EQ(seen.out, c.out) << c.what;
    }
    EXPECT_EQ(seen.err, c.err) << c.what;
    EXPECT_EQ(seen.screen, c.screen) << c.what;
  }
}

// The tty the kernel's console is on, where this machine has one
// (console=ttyS0): corvane-flash refuses it, before anything is sent there.
TEST(FlashPortError, TheSystemConsoleIsRefused) {
  std::ifstream active("/sys/class/tty/console/active");
  std::string console;
  for (std::string name; active >> name;) {
    // A serial tty (ttyS0, ttyUSB0, ttyAMA0), not a virtual console (tty0).
    struct stat st {};
    if (name.rfind("tty", 0) == 0 && name.size() > 3 && name.find('/') == std::string::npos &&
        std::isdigit(static_cast<unsigned char>(name[3])) == 0 &&
        ::stat(("/dev/" + name).c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
      console = "/dev/" + name;
    }
  }
  if (console.empty()) GTEST_SKIP() << "this machine's console is on no serial tty";
  FlashProcess flash({"--port", console, "capture", "--wait", "1"});
  const FlashProcess::Finished done = flash.Wait();
  EXPECT_EQ(done.exitCode, 3) << done.out << done.err;
  EXPECT_EQ(done.out, "Could not open Comm Port " + console + "\n  is the system console\n");
  EXPECT_EQ(done.err,
            "corvane-flash: could not open the port " + console + ": is the system console\n");
}

// Where stderr is no terminal, a run's progress is plain lines, never
// redrawn, unless --quiet or --progress=never; --progress=always shows it
// with --quiet too.
TEST(FlashProgressLines, PlainLinesWhereNoTerminalIs) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool lines;
  };
  const Case cases[] = {
      {"auto", {}, true},
      {"auto with --json", {"--json"}, true},
      {"--progress=auto", {"--progress=auto"}, true},
      {"quiet", {"--quiet"}, false},
      {"never", {"--progress=never"}, false},
      {"always with --quiet", {"--quiet", "--progress", "always"}, true},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    WriteFile(folder / "image.cry", ImageBytes());
    TargetProcess target({"--baud", "115200"});
    ASSERT_TRUE(target.Started()) << target.err;
    std::vector<std::string> args = {"--port", target.SlavePath()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"program", folder / "image.cry"});
    FlashProcess flash(args);
    const FlashProcess::Finished done = flash.Wait();
    EXPECT_EQ(done.exitCode, 0) << c.what << done.out << done.err;
    EXPECT_EQ(done.err.find('\r'), std::string::npos) << c.what << ": nothing is redrawn";
    std::vector<std::string> progress;
    for (const std::string& line : Lines(done.err)) {
      if (IsProgressLine(line)) progress.push_back(line);
    }
    if (c.lines) {
      ASSERT_FALSE(progress.empty()) << c.what << "\n" << done.err;
      EXPECT_EQ(progress.back().rfind("  42/42 blocks  100%", 0), 0u) << c.what << done.err;
    } else {
      EXPECT_EQ(done.err, "") << c.what;
    }
  }
}

// The list as the program's own parts make it, in the text a script reads:
// the names, a line each; none at all is said on stderr, with status 0.
TEST(FlashPorts, ListsThePortsPlainAndAsJson) {
  std::string lines;
  nlohmann::json names = nlohmann::json::array();
  for (const SerialPortInfo& port : ListSerialPorts()) {
    lines += port.name + "\n";
    names.push_back(port.name);
  }
  const std::string err = names.empty() ? "corvane-flash: no serial ports found\n" : "";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ports"}, {"ports", "--json"}, {"--json", "ports"}}) {
    FlashProcess flash(args);
    const FlashProcess::Finished done = flash.Wait();
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.err, err);
    if (args.size() == 1) {
      EXPECT_EQ(done.out, lines);
      continue;
    }
    const nlohmann::json o = nlohmann::json::parse(done.out, nullptr, false);
    ASSERT_TRUE(o.is_object()) << done.out;
    EXPECT_EQ(o.value("outcome", ""), "complete");
    EXPECT_EQ(o.value("ports", nlohmann::json()), names);
    EXPECT_EQ(o.value("details", nlohmann::json()).size(), names.size()) << done.out;
  }
}

// A target the test plays itself on a pseudo-terminal, for answers the
// simulated one never gives: every command record is answered in loader mode
// with the code answer(command) names; data records go unanswered.
class ScriptedTarget {
 public:
  explicit ScriptedTarget(std::function<int(int)> answer) : answer_(std::move(answer)) {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    char name[256];
    if (::ptsname_r(master_, name, sizeof name) != 0) return;
    slavePath_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedTarget() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (const int fd : {master_, slave_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  ScriptedTarget(const ScriptedTarget&) = delete;
  ScriptedTarget& operator=(const ScriptedTarget&) = delete;

  // Empty when the pseudo-terminal could not be made.
  const std::string& SlavePath() const { return slavePath_; }

 private:
  void Run() {
    std::string received;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      received.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = received.find("\r\n")) != std::string::npos;) {
        const std::string record = received.substr(0, end);
        received.erase(0, end + 2);
        if (record.size() + 2 != static_cast<std::size_t>(kCommandRecordLength) ||
            record.front() != ':') {
          continue;
        }
        const int sequence = HexToInt(std::string_view(record).substr(1, 4));
        const int command = HexToInt(std::string_view(record).substr(7, 2));
        const std::string answer =
            BuildResponseRecord("1234", sequence, answer_(command), kStatusLoaderMode) + "\r\n";
        if (::write(master_, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
          return;
        }
      }
    }
  }

  std::function<int(int)> answer_;
  int master_ = -1;
  int slave_ = -1;  // kept open, so the master never hangs up between opens
  std::string slavePath_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A device that goes while the capture asks for the target ends the command
// with the port's error, also when the capture was to wait for ever: no
// target can answer through a port that is gone.
TEST(FlashCapture, EndsWhenTheDeviceGoesAlsoWithoutATimeLimit) {
  for (const char* wait : {"0", "30"}) {
    SCOPED_TRACE(std::string("--wait ") + wait);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Not inherited by the program, or its copy would keep the device there.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    char name[256];
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
    // The slave is held open until the program has opened it: a master
    // without any slave reads as an error.
    FlashProcess flash({"--port", name, "--wait", wait, "--json", "capture"});
    // The first capture request has arrived: the port is open. Then the
    // device goes, as an adapter pulled out does.
    std::string received;
    const auto until = std::chrono::steady_clock::now() + kProcessDeadline;
    while (received.find(':') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[64];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    ::close(slave);
    ASSERT_NE(received.find(':'), std::string::npos) << "no capture request";
    const FlashProcess::Finished done = flash.Wait();
    EXPECT_EQ(done.exitCode, 3) << done.out << done.err;
    const nlohmann::json report = nlohmann::json::parse(done.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << done.out;
    EXPECT_EQ(report["outcome"], "port-error");
    EXPECT_EQ(report["reason"], "Device disconnected");
    EXPECT_NE(done.err.find("  Device disconnected"), std::string::npos) << done.err;
  }
}

// Each erase has its own answer code: any other answer, an erase too, does
// not say that the memory asked for was erased.
TEST(FlashErase, ConfirmedOnlyByTheAnswerWithThatErasesCode) {
  struct Case {
    const char* kind;
    int answer;
    int exitCode;
  };
  const Case cases[] = {
      {"all", kResponseErased, 0},         {"program", kResponseProgramErased, 0},
      {"data", kResponseDataErased, 0},    {"program", kResponseErased, 1},
      {"data", kResponseErased, 1},        {"all", kResponseProgramErased, 1},
      {"all", kResponseDataErased, 1},     {"program", kResponseDataErased, 1},
      {"data", kResponseProgramErased, 1},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.kind) + " answered with " + std::to_string(c.answer);
    ScriptedTarget target(
        [&c](int command) { return command == kCmdCapture ? kResponseLoaderMode : c.answer; });
    ASSERT_FALSE(target.SlavePath().empty());
    FlashProcess flash({"--port", target.SlavePath(), "erase", c.kind});
    const FlashProcess::Finished done = flash.Wait();
    EXPECT_EQ(done.exitCode, c.exitCode) << what << "\n" << done.out << done.err;
    if (c.exitCode != 0) {
      EXPECT_EQ(done.err,
                "corvane-flash: the target did not confirm the erase: it answered with "
                "code " +
                    std::to_string(c.answer) + "\n")
          << what;
    }
  }
}

}  // namespace
}  // namespace corvane::testing
