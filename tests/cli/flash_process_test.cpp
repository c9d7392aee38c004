// The real corvane-flash against the real corvane-target on a pseudo-terminal:
// each exit status from the fault that causes it.

#include "flash_process.h"

#include <gtest/gtest.h>
#include <pty.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace corvane::testing {
namespace {

constexpr std::size_t kImageSize = 1000;  // 42 blocks, the last one filled up
constexpr std::size_t kPaddedSize = 1008;

std::string ImageBytes() {
  std::string bytes;
  for (std::size_t i = 0; i < kImageSize; ++i) bytes.push_back(static_cast<char>((i * 131) & 0xFF));
  return bytes;
}

struct JsonExpectation {
  const char* targetId;
  const char* status;
  int blocks;
  int bytes;
};

struct FlashCase {
  const char* name;
  std::vector<std::string> target;  // corvane-target's options
  std::vector<std::string> args;    // {port}, {image}, {missing}, {empty} are replaced
  int exitCode;
  std::string outHas;  // in stdout, or in stderr with --json
  std::string errHas;
  bool imageWritten = false;
  std::vector<std::string> env = {};
  int signal = 0;  // sent once stdout shows "Programming from"
  std::optional<JsonExpectation> json = std::nullopt;
  std::string logHas = "";  // in the --log file {log}
  bool silent = false;      // nothing at all on stdout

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

const FlashCase kCases[] = {
    Says("ProgramWithEraseWritesTheImage",
         {"--port", "{port}", "program", "{image}", "--erase", "all"}, 0, "Programming Complete")
        .WritesTheImage(),
    Says("PortFromTheEnvironment", {"program", "{image}", "--no-reset"}, 0, "Programming Complete")
        .WritesTheImage()
        .Env({"CORVANE_PORT={port}"}),
    Says("ErrorBitsInAnAcknowledgement", kProgram, 1, "ERROR - Error during Programming")
        .Target({"--block-status", "3:0x0040"}),
    Says("NotInLoaderModeDuringTheRun", kProgram, 1, "ERROR - System not in Loader Mode")
        .Target({"--block-status", "2:0x1000"}),
    Says("CaptureGoesOnThroughCode2Answers", {"--port", "{port}", "capture", "--wait", "10"}, 0,
         "Device in Loader Mode")
        .Target({"--code2-first", "2"}),
    Says("EraseData", {"--port", "{port}", "erase", "data"}, 0, "EEPROM Erased"),
    Says("Reset", {"--port", "{port}", "reset"}, 0, "Device Reset"),
    Says("VerboseShowsTheResponseLines", {"--port", "{port}", "--verbose", "capture"}, 0,
         " !1234000103400076\n"),
    Says("LogKeepsBothLogs", {"--port", "{port}", "--log", "{log}", "program", "{image}"}, 0,
         "Programming Complete")
        .WritesTheImage()
        .Logs(" response "),
    Says("QuietPrintsNothing", {"--port", "{port}", "--quiet", "program", "{image}"}, 0, "")
        .WritesTheImage()
        .Silent(),
    Says("PortsNeedsNoPort", {"ports"}, 0, ""),
    Fails("UnknownOptionIsUsage", {"--port", "{port}", "program", "{image}", "--force"}, 2,
          "unknown option \"--force\""),
    {"NoSuchPort",
     {},
     {"--port", "/nonexistent/ttyUSB9", "capture"},
     3,
     "Could not open Comm Port /nonexistent/ttyUSB9",
     "could not open the port /nonexistent/ttyUSB9: No such file or directory"},
    Fails("TargetThatNeverAnswersIsNotCaptured", {"--port", "{port}", "capture", "--wait", "1"}, 4,
          "the target was not captured within 1 s")
        .Target({"--silent-every", "1"}),
    Fails("MissingImage", {"--port", "{port}", "program", "{missing}"}, 6, "cannot read the image"),
    Fails("DirectoryAsImage", {"--port", "{port}", "program", "{folder}"}, 6, "not a regular file"),
    Fails("EmptyImage", {"--port", "{port}", "program", "{empty}", "--erase", "all"}, 6,
          "the file is empty"),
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
    Says("JsonReportOfAWholeRun", kJsonProgram, 0, "Programming Complete")
        .WritesTheImage()
        .Json({"1234", "4010", 42, 1000}),
    Says("JsonReportOfAnAbort", kJsonProgram, 1, "ERROR - Error during Programming")
        .Target({"--block-status", "3:0x0040"})
        .Json({"1234", "4050", 2, 48}),
};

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

  FlashProcess flash(Fill(c.args, port), Fill(c.env, port));
  if (c.signal != 0) {
    ASSERT_TRUE(flash.WaitForOutput("Programming from")) << flash.out;
    flash.Signal(c.signal);
  }
  const FlashProcess::Finished done = flash.Wait();
  EXPECT_EQ(done.exitCode, c.exitCode) << "stdout:\n" << done.out << "stderr:\n" << done.err;
  const std::string& statusLines = c.json ? done.err : done.out;
  EXPECT_NE(statusLines.find(c.outHas), std::string::npos) << statusLines;
  EXPECT_NE(done.err.find(c.errHas), std::string::npos) << done.err;
  if (c.exitCode == 0 && !c.json) {
    // stderr is not a terminal: no progress line, nothing at all.
    EXPECT_EQ(done.err, "");
  }

  if (c.silent) {
    EXPECT_EQ(done.out, "");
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
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(done.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << done.out;
    const QJsonObject o = doc.object();
    EXPECT_EQ(o.value("outcome").toString().toStdString(),
              c.exitCode == 0 ? "complete" : "target-error");
    EXPECT_EQ(o.value("target_id").toString().toStdString(), c.json->targetId);
    EXPECT_EQ(o.value("status").toString().toStdString(), c.json->status);
    EXPECT_EQ(o.value("blocks").toInt(-1), c.json->blocks);
    EXPECT_EQ(o.value("bytes").toInt(-1), c.json->bytes);
    EXPECT_GT(o.value("seconds").toDouble(-1), 0.0);
  }

  target.Stop();
  if (c.imageWritten) {
    std::string expected = image;
    expected.resize(kPaddedSize, static_cast<char>(0xFF));
    EXPECT_EQ(ReadFile(folder_ / "received.bin"), expected);
  }
  if (c.exitCode == 6) {
    // Refused before the board was touched.
    EXPECT_NE(target.out.find(" 0 records received"), std::string::npos) << target.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FlashProcessTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With stderr on a terminal, the progress line is drawn and reaches the end.
TEST(FlashProgressLine, ReachesTheBlockCountOnATerminal) {
  TempFolder folder;
  WriteFile(folder / "image.cry", ImageBytes());
  TargetProcess target({"--baud", "115200"});
  ASSERT_TRUE(target.Started()) << target.err;
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  FlashProcess flash({"--port", target.SlavePath(), "program", folder / "image.cry"}, {}, slave);
  ::close(slave);
  // Read as it comes, so the program never waits on a full terminal.
  std::string screen;
  const auto deadline = SteadyClock::now() + kFlashDeadline;
  while (screen.find("42/42 blocks") == std::string::npos && SteadyClock::now() < deadline) {
    if (!ReadSome(master, screen, deadline)) break;
  }
  const FlashProcess::Finished done = flash.Wait();
  ::close(master);
  EXPECT_EQ(done.exitCode, 0) << done.out;
  EXPECT_NE(screen.find("42/42 blocks  100%"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\r"), std::string::npos) << "the line is redrawn in place";
  EXPECT_NE(done.out.find("Programming Complete"), std::string::npos) << done.out;
}

}  // namespace
}  // namespace corvane::testing
