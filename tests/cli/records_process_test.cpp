// The real corvane-flash against real corvane-targets, ended every way a line
// ends it: a second signal, SIGHUP, SIGTERM, a reader that goes, a full disk,
// a log nobody reads. Each board that was touched has its record, saying why
// it did not complete; the summary is there; the exit status says what
// happened, and no signal ends the program on its own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "flash_process.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::size_t kImageSize = 1000;  // 42 blocks
constexpr int kImageBlocks = 42;

std::string ImageBytes() {
  std::string bytes;
  for (std::size_t i = 0; i < kImageSize; ++i) bytes.push_back(static_cast<char>((i * 7) & 0xFF));
  return bytes;
}

Json Parse(const std::string& text) {
  const Json doc = Json::parse(text, nullptr, false);
  EXPECT_TRUE(doc.is_object()) << text;
  return doc.is_object() ? doc : Json::object();
}
std::string Str(const Json& o, const char* key) {
  return o.contains(key) && o.at(key).is_string() ? o.at(key).get<std::string>() : "";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// Waits until every thread of the process has stopped (SIGSTOP): signals
// sent from then on are all pending together when it goes on.
bool Stopped(pid_t pid) {
  for (const auto deadline = SteadyClock::now() + kFlashDeadline; SteadyClock::now() < deadline;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOWAIT | WNOHANG) != 0) {
      return false;
    }
    if (info.si_pid == pid) return true;
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 1);
  }
  return false;
}

// The blocks a simulated board wrote, from its summary once stopped.
int BlocksWritten(TargetProcess& target) {
  const std::string summary = TargetProcess::SummaryLine(target.Stop().out);
  const std::size_t at = summary.find(" blocks written");
  if (at == std::string::npos) return -1;
  const std::size_t from = summary.rfind(' ', at - 1);
  return std::stoi(summary.substr(from + 1, at - from - 1));
}

// corvane-flash with these arguments; with its stdout on a file, as `> FILE`
// gives it, when there is one.
std::vector<std::string> Argv(const char* stdoutFile, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {CORVANE_FLASH_PATH};
  if (stdoutFile != nullptr) {
    argv = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" > ") + stdoutFile, CORVANE_FLASH_PATH};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Simulated boards plugged into a watched folder, or given by their ports.
class Rig {
 public:
  Rig() {
    WriteFile(Image(), ImageBytes());
    fs::create_directory(Watched());
  }
  std::string Image() const { return folder_ / "image.cry"; }
  std::string Watched() const { return folder_ / "by-id"; }
  std::string Folder() const { return folder_.Path(); }

  // name: its link in the watched folder; empty: none.
  TargetProcess& Add(std::vector<std::string> options, const std::string& name = "") {
    if (!name.empty()) options.insert(options.end(), {"--link", Watched() + "/" + name});
    targets_.push_back(std::make_unique<TargetProcess>(options));
    EXPECT_TRUE(targets_.back()->Started()) << targets_.back()->err;
    return *targets_.back();
  }

 private:
  TempFolder folder_;
  std::vector<std::unique_ptr<TargetProcess>> targets_;
};

// ---- Ended by signals ----

enum class Kind { Station, Gang, Program };

struct Board {
  std::vector<std::string> target;
  const char* outcome;
  const char* reason;  // in its record; null: none
};

struct SignalCase {
  const char* name;
  Kind kind;
  std::vector<Board> boards;
  std::vector<int> signals;  // sent once every board to be interrupted is programming
  // All of them pending at once (the program stopped while they are sent),
  // so that the second is taken while the work is still stopping.
  bool together;
  int exitCode;
  const char* summary = nullptr;  // a station's, on stderr
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

const Board kDone{{}, "complete", nullptr};
const Board kSlow{{"--baud", "9600"}, "interrupted", "Interrupted by SIGINT"};
const Board kSlowTerm{{"--baud", "9600"}, "interrupted", "Interrupted by SIGTERM"};
const Board kSlowHup{{"--baud", "9600"}, "interrupted", "Interrupted by SIGHUP"};
const Board kFailed{{"--block-status", "3:0x0040"},
                    "target-error",
                    "ERROR - Error during Programming: record checksum error"};

const SignalCase kSignalCases[] = {
    // Nothing in progress: the summary, and 0.
    {"StationDoubleSigintNoBoardInProgress",
     Kind::Station,
     {kDone},
     {SIGINT, SIGINT},
     false,
     0,
     "1 complete, 0 failed"},
    {"StationDoubleSigintABoardInProgress",
     Kind::Station,
     {kSlow},
     {SIGINT, SIGINT},
     false,
     130,
     "0 complete, 1 failed"},
    {"StationSecondSignalWhileStopping",
     Kind::Station,
     {kDone, kSlow},
     {SIGINT, SIGTERM},
     true,
     130,
     "1 complete, 1 failed"},
    {"StationSecondSignalNoBoardInProgress",
     Kind::Station,
     {kDone},
     {SIGINT, SIGTERM},
     true,
     0,
     "1 complete, 0 failed"},
    {"StationSighup", Kind::Station, {kSlowHup}, {SIGHUP}, false, 130, "0 complete, 1 failed"},
    {"StationSigterm", Kind::Station, {kSlowTerm}, {SIGTERM}, false, 130, "0 complete, 1 failed"},
    // One failed, one interrupted: the interrupted one says 130.
    {"StationFailedAndInterrupted",
     Kind::Station,
     {kFailed, kSlow},
     {SIGINT},
     false,
     130,
     "0 complete, 2 failed"},
    {"GangInterrupted", Kind::Gang, {kSlow, kSlow, kSlow}, {SIGINT}, false, 130},
    {"GangSecondSignalWhileStopping", Kind::Gang, {kSlow, kSlow}, {SIGINT, SIGTERM}, true, 130},
    {"ProgramSighup", Kind::Program, {kSlowHup}, {SIGHUP}, false, 130},
    // SIGHUP, the lower number, is taken first.
    {"ProgramSecondSignalWhileStopping", Kind::Program, {kSlowHup}, {SIGINT, SIGHUP}, true, 130},
};

class SignalEndTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalEndTest, EveryBoardHasItsRecordAndTheSummaryIsWritten) {
  const SignalCase& c = GetParam();
  Rig rig;
  std::vector<std::string> ports;  // as the records name them
  std::vector<std::string> args = {"--json"};
  for (std::size_t i = 0; i < c.boards.size(); ++i) {
    const std::string link = c.kind == Kind::Station ? "board-" + std::to_string(i + 1) : "";
    TargetProcess& target = rig.Add(c.boards[i].target, link);
    ports.push_back(link.empty() ? target.SlavePath() : rig.Watched() + "/" + link);
    if (c.kind != Kind::Station) args.insert(args.end(), {"--port", ports.back()});
  }
  if (c.kind == Kind::Station) {
    args.insert(args.end(), {"station", rig.Image(), "--watch", rig.Watched()});
  } else {
    args.insert(args.end(), {"program", rig.Image()});
  }
  FlashProcess flash(args);

  // Signalled once the boards that are to be interrupted are being
  // programmed and the others have ended.
  for (std::size_t i = 0; i < c.boards.size(); ++i) {
    if (std::string(c.boards[i].outcome) != "interrupted") continue;
    const std::string prefix = c.kind == Kind::Program ? "" : "[" + ports[i] + "] ";
    ASSERT_TRUE(SaysOnStderr(flash, prefix + "Programming from")) << flash.Errors();
  }
  std::map<std::string, Json> records;  // by port
  if (c.kind == Kind::Station) {
    for (const Board& b : c.boards) {
      if (std::string(b.outcome) == "interrupted") continue;
      const std::optional<std::string> line = flash.ReadLine(kFlashDeadline);
      ASSERT_TRUE(line) << flash.Errors();
      const Json r = Parse(*line);
      records[Str(r, "port")] = r;
    }
  }
  if (c.together) {
    flash.Signal(SIGSTOP);
    ASSERT_TRUE(Stopped(flash.Pid())) << "not stopped";
  }
  for (const int sig : c.signals) flash.Signal(sig);
  if (c.together) flash.Signal(SIGCONT);
  const FlashProcess::Finished done = flash.Wait();
  EXPECT_EQ(done.exitCode, c.exitCode) << "stdout:\n" << done.out << "stderr:\n" << done.err;

  switch (c.kind) {
    case Kind::Station:
      for (const std::string& line : Lines(flash.Output())) {
        const Json r = Parse(line);
        EXPECT_EQ(records.count(Str(r, "port")), 0u) << "a second record: " << line;
        records[Str(r, "port")] = r;
      }
      EXPECT_EQ(Count(done.err, std::string("\n") + c.summary + "\n"), 1u) << done.err;
      break;
    case Kind::Gang: {
      const Json o = Parse(done.out);
      if (o.contains("boards") && o.at("boards").is_array()) {
        for (const Json& b : o.at("boards")) records[Str(b, "port")] = b;
      }
      EXPECT_EQ(Str(o, "outcome"), "interrupted");
      break;
    }
    case Kind::Program:
      records[ports[0]] = Parse(done.out);
      break;
  }
  if (c.kind != Kind::Station) {
    EXPECT_EQ(Count(done.err, "Interrupted\n"), 1u) << "once, however many boards:\n" << done.err;
  }
  ASSERT_EQ(records.size(), c.boards.size()) << done.out;
  for (std::size_t i = 0; i < c.boards.size(); ++i) {
    SCOPED_TRACE(ports[i]);
    const Json& r = records[ports[i]];
    EXPECT_EQ(Str(r, "outcome"), c.boards[i].outcome);
    if (c.boards[i].reason == nullptr) {
      EXPECT_FALSE(r.contains("reason")) << r;
    } else {
      EXPECT_EQ(Str(r, "reason"), c.boards[i].reason);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, SignalEndTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// After an interrupt, a board that waits on a silent target (an erase's 20 s
// watchdog) is woken at once: the command ends long before the watchdog.
TEST(GangInterrupt, ABoardWaitingOnASilentTargetIsWokenAtOnce) {
  Rig rig;
  std::vector<std::string> args;
  std::vector<std::string> ports;
  for (int i = 0; i < 2; ++i) {
    ports.push_back(rig.Add({"--silent", "2"}).SlavePath());
    args.insert(args.end(), {"--port", ports.back()});
  }
  args.insert(args.end(), {"erase", "all"});
  FlashProcess flash(args);
  for (const std::string& port : ports) {
    ASSERT_TRUE(flash.WaitForOutput("[" + port + "] Device in Loader Mode")) << flash.out;
  }
  flash.Signal(SIGINT);
  const FlashProcess::Finished done = flash.Finish(5s);
  EXPECT_EQ(done.exitCode, 130) << "not ended well within the 20 s watchdog:\n" << done.err;
}

// ---- Ended by an output ----

struct OutputCase {
  const char* name;
  Kind kind;
  std::vector<std::vector<std::string>> targets;
  std::vector<std::string> options;  // before the command; {fifo} is a FIFO nobody reads
  const char* stdoutFile = nullptr;  // stdout on this file instead of a pipe
  // Lines of stdout read before the test stops reading it; -1: never stopped.
  int readerGoesAfter = -1;
  int exitCode = 7;
  const char* said = nullptr;     // on stderr, exactly once
  bool imageWhole = false;        // every board holds the image
  bool imageUnfinished = false;   // no board holds the whole image
  const char* summary = nullptr;  // a station's
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kSlowBoard = {"--baud", "9600"};

const OutputCase kOutputCases[] = {
    // `station | head -1`: the announcement is read, the reader goes; no
    // board is then programmed that could not be recorded.
    {"StationReaderGoes",
     Kind::Station,
     {kSlowBoard, kSlowBoard, kSlowBoard},
     {},
     nullptr,
     1,
     7,
     "corvane-flash: the records could not be written: Broken pipe\n",
     false,
     true,
     "0 complete, 3 failed"},
    {"JsonStationReaderGoes",
     Kind::Station,
     {{}, kSlowBoard},
     {"--json"},
     nullptr,
     1,
     7,
     "corvane-flash: the records could not be written: Broken pipe\n",
     false,
     false,
     "2 complete, 0 failed"},
    {"StationRecordsOnAFullDisk",
     Kind::Station,
     {{}},
     {"--json"},
     "/dev/full",
     -1,
     7,
     "corvane-flash: the records could not be written: No space left on device\n",
     false,
     false,
     "1 complete, 0 failed"},
    // The log goes, the records stay: every board is programmed and recorded.
    {"StationLogOnAFullDisk",
     Kind::Station,
     {{}, {}},
     {"--json", "--log", "/dev/full"},
     nullptr,
     -1,
     7,
     "corvane-flash: the log could not be written: No space left on device\n",
     true,
     false,
     "2 complete, 0 failed"},
    // `program | head -1`: stopped at the next status line, the board left
    // in loader mode, not half-written to the end.
    {"ProgramReaderGoes",
     Kind::Program,
     {kSlowBoard},
     {},
     nullptr,
     1,
     7,
     "corvane-flash: the status lines could not be written: Broken pipe\n",
     false,
     true},
    {"ProgramStatusLinesOnAFullDisk",
     Kind::Program,
     {{}},
     {},
     "/dev/full",
     -1,
     7,
     "corvane-flash: the status lines could not be written: No space left on device\n",
     false,
     true},
    {"ProgramReportOnAFullDisk",
     Kind::Program,
     {{}},
     {"--json"},
     "/dev/full",
     -1,
     7,
     "corvane-flash: the report could not be written: No space left on device\n",
     true},
    {"ProgramLogOnAFullDisk",
     Kind::Program,
     {{}},
     {"--log", "/dev/full"},
     nullptr,
     -1,
     7,
     "corvane-flash: the log could not be written: No space left on device\n",
     true},
    {"GangLogOnAFullDisk",
     Kind::Gang,
     {{}, {}},
     {"--log", "/dev/full"},
     nullptr,
     -1,
     7,
     "corvane-flash: the log could not be written: No space left on device\n",
     true},
    // Refused before any board is touched.
    {"LogOnAFifoNobodyReads",
     Kind::Program,
     {{}},
     {"--log", "{fifo}"},
     nullptr,
     -1,
     2,
     "corvane-flash: cannot open the log {fifo}: no program reads the FIFO\n",
     false,
     true},
};

class OutputEndTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputEndTest, SaidOnceWithAStatusOfItsOwn) {
  const OutputCase& c = GetParam();
  Rig rig;
  const std::string fifo = rig.Folder() + "/log.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> args;
  for (const std::string& o : c.options) args.push_back(Replace(o, "{fifo}", fifo));
  std::vector<TargetProcess*> targets;
  for (std::size_t i = 0; i < c.targets.size(); ++i) {
    const std::string link = c.kind == Kind::Station ? "board-" + std::to_string(i + 1) : "";
    targets.push_back(&rig.Add(c.targets[i], link));
    if (c.kind != Kind::Station) args.insert(args.end(), {"--port", targets.back()->SlavePath()});
  }
  if (c.kind == Kind::Station) {
    args.insert(args.end(), {"station", rig.Image(), "--watch", rig.Watched()});
  } else {
    args.insert(args.end(), {"program", rig.Image()});
  }
  ChildProcess flash(Argv(c.stdoutFile, args), {{"CORVANE_PORT", std::nullopt}});
  if (c.readerGoesAfter >= 0) {
    for (int i = 0; i < c.readerGoesAfter; ++i) ASSERT_TRUE(flash.ReadLine(kFlashDeadline));
    flash.CloseOutput();
  }
  // A station whose records still go through runs until stopped.
  const bool runsOn = c.kind == Kind::Station && c.readerGoesAfter < 0 && c.stdoutFile == nullptr;
  if (runsOn) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      ASSERT_TRUE(flash.ReadLine(kFlashDeadline)) << flash.Errors();
    }
    flash.Signal(SIGTERM);
  }
  const ChildProcess::Finished done = flash.Finish(kFlashDeadline);
  EXPECT_EQ(done.exitCode, c.exitCode) << "not ended by itself with its status:\n" << done.err;
  EXPECT_EQ(Count(done.err, Replace(c.said, "{fifo}", fifo)), 1u) << done.err;
  if (c.summary != nullptr) {
    EXPECT_EQ(Count(done.err, std::string("\n") + c.summary + "\n"), 1u) << done.err;
  }
  EXPECT_EQ(Count(done.err, "Interrupted"), 0u) << "no signal stopped it:\n" << done.err;
  for (TargetProcess* target : targets) {
    const int blocks = BlocksWritten(*target);
    if (c.imageWhole) {
      EXPECT_EQ(blocks, kImageBlocks);
    }
    if (c.imageUnfinished) {
      EXPECT_LT(blocks, kImageBlocks);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, OutputEndTest, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What the records say ----

struct ReasonCase {
  const char* name;
  std::vector<std::string> target;
  std::vector<std::string> args;  // {port} and {image} are replaced
  const char* outcome;
  const char* reason;
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kJsonProgram = {"--json", "--port", "{port}", "program", "{image}"};

const ReasonCase kReasonCases[] = {
    {"NoSuchPort",
     {},
     {"--json", "--port", "/nonexistent/ttyUSB9", "capture"},
     "port-error",
     "No such file or directory"},
    {"NotASerialPort",
     {},
     {"--json", "--port", "/dev/null", "capture"},
     "port-error",
     "Not a serial port"},
    {"GoneMidRun",
     {"--close-after", "2"},
     kJsonProgram,
     "timeout",
     "FAILED - Comms Timeout Error: Device disconnected"},
    {"ErrorBits",
     {"--block-status", "3:0x0040"},
     kJsonProgram,
     "target-error",
     "ERROR - Error during Programming: record checksum error"},
    {"NotInLoaderMode",
     {"--block-status", "2:0x1000"},
     kJsonProgram,
     "target-error",
     "ERROR - System not in Loader Mode"},
    {"AbortedByAnotherAnswer",
     {"--block-code", "3:9"},
     kJsonProgram,
     "target-error",
     "Programming Aborted: Device Reset"},
    {"NeverCaptured",
     {"--silent-every", "1"},
     {"--json", "--port", "{port}", "--wait", "1", "capture"},
     "not-captured",
     "the target was not captured within 1 s"},
};

class ReasonTest : public ::testing::TestWithParam<ReasonCase> {};

// In the one-board object, in a gang's boards and in a station's readable
// record, alike.
TEST_P(ReasonTest, EveryRecordThatDidNotCompleteSaysWhy) {
  const ReasonCase& c = GetParam();
  Rig rig;
  TargetProcess& target = rig.Add(c.target);
  std::vector<std::string> args;
  for (const std::string& a : c.args) {
    args.push_back(Replace(Replace(a, "{port}", target.SlavePath()), "{image}", rig.Image()));
  }
  FlashProcess one(args);
  const FlashProcess::Finished done = one.Wait();
  const Json o = Parse(done.out);
  EXPECT_EQ(Str(o, "outcome"), c.outcome) << done.out;
  EXPECT_EQ(Str(o, "reason"), c.reason) << done.out;
}

INSTANTIATE_TEST_SUITE_P(Records, ReasonTest, ::testing::ValuesIn(kReasonCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reason, InAGangsBoardsAndAStationsReadableRecord) {
  Rig rig;
  const std::string failing = rig.Add({"--block-status", "3:0x0040"}).SlavePath();
  const std::string good = rig.Add({}).SlavePath();
  FlashProcess gang({"--json", "--port", good, "--port", failing, "program", rig.Image()});
  const FlashProcess::Finished done = gang.Wait();
  EXPECT_EQ(done.exitCode, 1);
  const Json o = Parse(done.out);
  ASSERT_TRUE(o.contains("boards") && o.at("boards").size() == 2u) << done.out;
  EXPECT_FALSE(o.at("boards")[0].contains("reason")) << "a board that completed";
  EXPECT_EQ(Str(o.at("boards")[1], "reason"),
            "ERROR - Error during Programming: record checksum error");

  rig.Add({"--block-status", "3:0x0040"}, "board-1");
  FlashProcess station({"station", rig.Image(), "--watch", rig.Watched(), "--no-reset"});
  std::optional<std::string> record;
  while ((record = station.ReadLine(kFlashDeadline)) &&
         record->find(" target-error, ") == std::string::npos) {
  }
  ASSERT_TRUE(record) << station.out;
  EXPECT_NE(record->find(", 2 blocks, 48 bytes, "), std::string::npos) << *record;
  const std::string why = " s (ERROR - Error during Programming: record checksum error)";
  EXPECT_TRUE(record->ends_with(why)) << *record;
  station.Signal(SIGTERM);
  EXPECT_EQ(station.Wait().exitCode, 1);
}

// A watched folder's name that is not UTF-8 can be read back byte for byte
// from the JSON record, and names the device it was; a UTF-8 name needs no
// second spelling.
TEST(RecordPort, ANameThatIsNotUtf8IsReadBackExactly) {
  Rig rig;
  const std::string odd = "board-\xff\xfe";
  const std::string plain = "board-\u00e9";
  rig.Add({}, odd);
  rig.Add({}, plain);
  FlashProcess station({"--json", "station", rig.Image(), "--watch", rig.Watched()});
  std::map<std::string, Json> records;  // by port_bytes, or else port
  for (int i = 0; i < 2; ++i) {
    const std::optional<std::string> line = station.ReadLine(kFlashDeadline);
    ASSERT_TRUE(line) << station.Errors();
    const Json r = Parse(*line);
    EXPECT_EQ(Str(r, "outcome"), "complete") << *line;
    std::string bytes = Str(r, "port");
    if (r.contains("port_bytes")) {
      const std::string hex = Str(r, "port_bytes");
      bytes.clear();
      for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
      }
    }
    records[bytes] = r;
  }
  station.Signal(SIGINT);
  EXPECT_EQ(station.Wait().exitCode, 0);
  const std::string oddPath = rig.Watched() + "/" + odd;
  ASSERT_EQ(records.count(oddPath), 1u) << "not named exactly";
  EXPECT_TRUE(fs::is_symlink(oddPath));
  EXPECT_EQ(Str(records[oddPath], "port"), rig.Watched() + "/board-\uFFFD\uFFFD") << "readable";
  const std::string plainPath = rig.Watched() + "/" + plain;
  ASSERT_EQ(records.count(plainPath), 1u);
  EXPECT_FALSE(records[plainPath].contains("port_bytes"));
}

// ---- What the station waits for ----

TEST(StationWaits, SaysOnceThatItsFolderIsNotThere) {
  for (const bool there : {false, true}) {
    SCOPED_TRACE(there ? "there" : "not there yet");
    Rig rig;
    const std::string watched = rig.Folder() + "/serial/by-idd";
    if (there) fs::create_directories(watched);
    FlashProcess station({"station", rig.Image(), "--watch", watched});
    ASSERT_TRUE(station.WaitForOutput("for every serial device that appears in " + watched + "\n"))
        << station.out;
    const std::string waiting = "waiting for " + watched + " to appear\n";
    if (!there) {
      ASSERT_TRUE(station.WaitForOutput(waiting)) << station.out;
      fs::create_directories(watched);
    }
    TargetProcess& board = rig.Add({"--link", watched + "/board-1"});
    ASSERT_TRUE(station.WaitForOutput(" complete, target 1234")) << station.out;
    station.Signal(SIGTERM);
    const FlashProcess::Finished done = station.Wait();
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(Count(done.out, waiting), there ? 0u : 1u) << done.out;
    EXPECT_EQ(BlocksWritten(board), kImageBlocks);
  }
}

}  // namespace
}  // namespace corvane::testing
