// The real corvane-flash against real corvane-targets, several boards at once
// from one command, and the station on a watched folder and on a jig.

#include <gtest/gtest.h>
#include <pty.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "flash_process.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kImageSize = 1000;  // 42 blocks, the last one filled up

std::string ImageBytes() {
  std::string bytes;
  for (std::size_t i = 0; i < kImageSize; ++i) bytes.push_back(static_cast<char>((i * 131) & 0xFF));
  return bytes;
}

std::string Programmed(const std::string& image) {
  return image + std::string((24 - image.size() % 24) % 24, '\xff');
}

using Json = nlohmann::json;

Json ParseObject(const std::string& text) {
  const Json doc = Json::parse(text, nullptr, false);
  EXPECT_TRUE(doc.is_object()) << text;
  return doc.is_object() ? doc : Json::object();
}

// A member, or null when it is missing.
Json At(const Json& o, const char* key) { return o.contains(key) ? o.at(key) : Json(); }
std::string Str(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }
long long Int(const Json& v) { return v.is_number_integer() ? v.get<long long>() : -1; }
double Num(const Json& v) { return v.is_number() ? v.get<double>() : -1; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines that start with "[port] ", without it.
std::vector<std::string> LinesOf(const std::string& text, const std::string& port) {
  std::vector<std::string> lines;
  const std::string prefix = "[" + port + "] ";
  for (const std::string& line : Lines(text)) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Waits until the program's stderr holds text (with --json the status lines
// go there).
bool SaysOnStderr(ChildProcess& process, const std::string& text) {
  for (const auto deadline = SteadyClock::now() + kFlashDeadline; SteadyClock::now() < deadline;) {
    if (process.Errors().find(text) != std::string::npos) return true;
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 10);
  }
  return false;
}

// The simulated boards of a test, each writing what it was sent to a file.
class Boards {
 public:
  Boards(const TempFolder& folder, const std::vector<std::vector<std::string>>& options)
      : folder_(folder) {
    for (const std::vector<std::string>& o : options) Add(o);
  }
  // One more, started now.
  TargetProcess& Add(std::vector<std::string> options) {
    const std::string output = folder_ / ("received-" + std::to_string(targets_.size()) + ".bin");
    options.insert(options.begin(), {"--output", output});
    targets_.push_back(std::make_unique<TargetProcess>(options));
    outputs_.push_back(output);
    EXPECT_TRUE(targets_.back()->Started()) << targets_.back()->err;
    return *targets_.back();
  }
  std::vector<std::string> Ports() const {
    std::vector<std::string> ports;
    for (const auto& t : targets_) ports.push_back(t->SlavePath());
    return ports;
  }
  TargetProcess& operator[](std::size_t i) { return *targets_[i]; }
  std::string Received(std::size_t i) const { return ReadFile(outputs_[i]); }
  std::size_t Size() const { return targets_.size(); }
  // Stops them all; their summaries, in order.
  std::vector<std::string> Stop() {
    std::vector<std::string> summaries;
    for (const auto& t : targets_) summaries.push_back(TargetProcess::SummaryLine(t->Stop().out));
    return summaries;
  }

 private:
  const TempFolder& folder_;
  std::vector<std::unique_ptr<TargetProcess>> targets_;
  std::vector<std::string> outputs_;
};

// ---- Several boards from one command ----

struct Board {
  std::vector<std::string> target;  // corvane-target's options
  const char* outcome;              // in the JSON report
  bool holdsImage;
};

struct GangCase {
  const char* name;
  std::vector<Board> boards;
  // "{ports}" becomes a --port for each board, in order; "{port0}" the first
  // board's port; "{image}" the image.
  std::vector<std::string> args;
  int exitCode;
  std::string errHas = "";
  bool json = false;
  const char* jsonOutcome = nullptr;
  std::vector<std::string> env = {};  // "{ports,}" becomes the ports, separated by commas
  int signal = 0;                     // sent once every board's lines show "Programming from"
  // Each board's lines (prefix taken off) are those of one port alone.
  bool sameLinesAsOnePort = false;
  bool targetsUntouched = false;
};

void PrintTo(const GangCase& c, std::ostream* os) { *os << c.name; }

const Board kComplete{{}, "complete", true};
const std::vector<std::string> kProgram = {"{ports}", "program", "{image}"};

const GangCase kGangCases[] = {
    {"FourBoardsAtOnce",
     {kComplete, kComplete, kComplete, kComplete},
     {"{ports}", "program", "{image}", "--erase", "all"},
     0,
     "",
     false,
     nullptr,
     {},
     0,
     true},
    // The board in the middle never answers: the others complete all the
    // same, and the report lists all three in the order given.
    {"OneOfThreeSilent",
     {kComplete, {{"--silent-every", "1"}, "not-captured", false}, kComplete},
     {"{ports}", "--json", "--wait", "1", "program", "{image}"},
     4,
     "] corvane-flash: the target was not captured within 1 s",
     true,
     "not-captured"},
    // The exit status is the first failing board's in the order given.
    {"TheFirstBoardThatFailedGivesTheStatus",
     {{{"--block-status", "3:0x0040"}, "target-error", false},
      {{"--silent-every", "1"}, "not-captured", false},
      kComplete},
     {"{ports}", "--json", "--wait", "1", "program", "{image}"},
     1,
     "",
     true,
     "target-error"},
    // Its adapter pulled out mid-run: that board ends at once, the others go on.
    {"OneUnpluggedMidRun",
     {kComplete, {{"--close-after", "5"}, "timeout", false}, kComplete},
     {"{ports}", "--json", "program", "{image}"},
     5,
     "",
     true,
     "timeout"},
    {"APortGivenTwiceIsUsage",
     {{{}, "usage", false}},
     {"--port", "{port0}", "--port", "{port0}", "program", "{image}"},
     2,
     "corvane-flash: the port {port0} is given twice\n",
     false,
     nullptr,
     {},
     0,
     false,
     true},
    {"PortsFromTheEnvironment",
     {kComplete, kComplete},
     {"program", "{image}"},
     0,
     "",
     false,
     nullptr,
     {"CORVANE_PORT={ports,}"}},
    {"InterruptedStopsEveryBoard",
     {{{"--baud", "9600"}, "interrupted", false}, {{"--baud", "9600"}, "interrupted", false}},
     {"{ports}", "program", "{image}"},
     130,
     "Interrupted\n",
     false,
     nullptr,
     {},
     SIGINT},
};

class GangTest : public ::testing::TestWithParam<GangCase> {
 protected:
  std::vector<std::string> Fill(const std::vector<std::string>& words,
                                const std::vector<std::string>& ports) const {
    std::vector<std::string> out;
    std::string joined;
    for (const std::string& p : ports) joined += (joined.empty() ? "" : ",") + p;
    for (const std::string& w : words) {
      if (w == "{ports}") {
        for (const std::string& p : ports) out.insert(out.end(), {"--port", p});
        continue;
      }
      std::string filled = Replace(w, "{port0}", ports[0]);
      filled = Replace(filled, "{ports,}", joined);
      out.push_back(Replace(filled, "{image}", folder_ / "image.cry"));
    }
    return out;
  }

  TempFolder folder_;
};

TEST_P(GangTest, EveryBoardItsOwnSessionAndTheFirstFailureItsStatus) {
  const GangCase& c = GetParam();
  const std::string image = ImageBytes();
  WriteFile(folder_ / "image.cry", image);
  std::vector<std::vector<std::string>> options;
  for (const Board& b : c.boards) options.push_back(b.target);
  Boards boards(folder_, options);
  const std::vector<std::string> ports = boards.Ports();

  FlashProcess flash(Fill(c.args, ports), Fill(c.env, ports));
  if (c.signal != 0) {
    for (const std::string& port : ports) {
      ASSERT_TRUE(flash.WaitForOutput("[" + port + "] Programming from")) << flash.out;
    }
    flash.Signal(c.signal);
  }
  const FlashProcess::Finished done = flash.Wait();
  EXPECT_EQ(done.exitCode, c.exitCode) << "stdout:\n" << done.out << "stderr:\n" << done.err;
  EXPECT_NE(done.err.find(Replace(c.errHas, "{port0}", ports[0])), std::string::npos) << done.err;
  if (c.exitCode == 0 && !c.json) {
    // Off a terminal, each board's progress is plain lines behind its name,
    // the last one its run's end.
    for (const std::string& line : Lines(done.err)) {
      EXPECT_TRUE(std::any_of(ports.begin(), ports.end(),
                              [&](const std::string& p) {
                                return line.rfind("[" + p + "]   ", 0) == 0 &&
                                       line.find(" blocks ") != std::string::npos;
                              }))
          << "not a board's progress: " << line;
    }
    EXPECT_EQ(done.err.find('\r'), std::string::npos) << "nothing is redrawn";
    for (const std::string& port : ports) {
      const std::vector<std::string> own = LinesOf(done.err, port);
      ASSERT_FALSE(own.empty()) << port << "\n" << done.err;
      EXPECT_EQ(own.back().rfind("  42/42 blocks  100%", 0), 0u) << port << "\n" << done.err;
    }
  }

  // Every status line whole, behind the name of its port as given.
  const std::string& status = c.json ? done.err : done.out;
  for (const std::string& line : Lines(status)) {
    if (line == "Interrupted" || line.rfind("corvane-flash: ", 0) == 0) continue;
    EXPECT_TRUE(
        std::any_of(ports.begin(), ports.end(),
                    [&](const std::string& p) { return line.rfind("[" + p + "] ", 0) == 0; }))
        << "a line without its board's name: " << line;
  }
  for (std::size_t i = 0; i < ports.size() && c.exitCode == 0; ++i) {
    const std::vector<std::string> own = LinesOf(status, ports[i]);
    EXPECT_NE(std::find(own.begin(), own.end(), "Device Reset"), own.end()) << ports[i];
  }

  if (c.json) {
    const Json o = ParseObject(done.out);
    EXPECT_EQ(Str(At(o, "outcome")), c.jsonOutcome) << done.out;
    const Json list = At(o, "boards");
    ASSERT_EQ(list.size(), c.boards.size()) << done.out;
    for (std::size_t i = 0; i < c.boards.size(); ++i) {
      const Json b = list.is_array() ? list[i] : Json::object();
      EXPECT_EQ(Str(At(b, "port")), ports[i]);
      EXPECT_EQ(Str(At(b, "outcome")), c.boards[i].outcome) << ports[i];
      if (c.boards[i].holdsImage) {
        EXPECT_EQ(Str(At(b, "target_id")), "1234");
        EXPECT_EQ(Int(At(b, "blocks")), 42);
        EXPECT_EQ(Int(At(b, "bytes")), static_cast<long long>(kImageSize));
      }
      EXPECT_GT(Num(At(b, "seconds")), 0.0);
    }
  }

  const std::vector<std::string> summaries = boards.Stop();
  for (std::size_t i = 0; i < boards.Size(); ++i) {
    if (c.boards[i].holdsImage) {
      EXPECT_TRUE(boards.Received(i) == Programmed(image))
          << ports[i] << " holds " << boards.Received(i).size();
    }
    if (c.targetsUntouched) {
      EXPECT_NE(summaries[i].find(" 0 records received"), std::string::npos) << summaries[i];
    }
  }

  // Whole lines, not pieces of several: each board's lines are exactly those
  // the program prints for that board alone.
  if (c.sameLinesAsOnePort) {
    TempFolder alone;
    Boards one(alone, {{}});
    FlashProcess single(Fill(c.args, one.Ports()));
    const FlashProcess::Finished reference = single.Wait();
    ASSERT_EQ(reference.exitCode, 0) << reference.out << reference.err;
    for (const std::string& port : ports) {
      EXPECT_EQ(LinesOf(done.out, port), Lines(Replace(reference.out, one.Ports()[0], port)))
          << port;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ManyBoards, GangTest, ::testing::ValuesIn(kGangCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On a terminal: a progress row per board, redrawn in place, each reaching its end.
TEST(GangProgress, ARowPerBoardRedrawnInPlace) {
  TempFolder folder;
  WriteFile(folder / "image.cry", ImageBytes());
  Boards boards(folder, {{"--baud", "115200"}, {"--baud", "115200"}, {"--baud", "115200"}});
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::vector<std::string> args;
  for (const std::string& p : boards.Ports()) args.insert(args.end(), {"--port", p});
  args.insert(args.end(), {"program", folder / "image.cry"});
  FlashProcess flash(args, {}, slave);
  ::close(slave);
  std::string screen;
  const auto deadline = SteadyClock::now() + kFlashDeadline;
  while (SteadyClock::now() < deadline && ReadSome(master, screen, deadline)) {
  }
  const FlashProcess::Finished done = flash.Wait();
  ::close(master);
  EXPECT_EQ(done.exitCode, 0) << done.out;
  for (const std::string& port : boards.Ports()) {
    EXPECT_NE(screen.find("[" + port + "]  42/42 blocks  100%"), std::string::npos) << screen;
  }
  EXPECT_NE(screen.find("\x1b[3A\r"), std::string::npos) << "the three rows drawn over";
  EXPECT_EQ(screen.find("\n\n"), std::string::npos) << "nothing but the rows on stderr";
}

// ---- The station on a watched folder ----

struct Arrival {
  std::vector<std::string> target;  // besides --link FOLDER/link
  const char* link;
  // When it is started: -1 before the station, 0 once the station is
  // ready, N once N records have been written.
  int after;
  int blocksWritten;  // by the end: each board programmed once, never again while it stays
};

struct Record {
  const char* link;
  const char* outcome;
  const char* targetId;
};

struct StationCase {
  const char* name;
  std::vector<Arrival> arrivals;
  std::vector<Record> records;  // in order
  int exitCode;
  const char* summary;
  bool folderLater = false;  // the watched folder is made once the station is ready
  bool interruptMidRun = false;
  bool missingImage = false;
  std::vector<std::string> extra = {};  // more of the station's words
};

void PrintTo(const StationCase& c, std::ostream* os) { *os << c.name; }

const StationCase kStationCases[] = {
    // One there at the start, another plugged in later: each programmed once.
    {"TwoBoardsOneAfterTheOther",
     {{{}, "board-1", -1, 42}, {{"--id", "0002"}, "board-2", 1, 42}},
     {{"board-1", "complete", "1234"}, {"board-2", "complete", "0002"}},
     0,
     "2 complete, 0 failed"},
    // /dev/serial/by-id appears with the first adapter.
    {"TheFolderAppearsWithTheFirstBoard",
     {{{}, "board-1", 0, 42}},
     {{"board-1", "complete", "1234"}},
     0,
     "1 complete, 0 failed",
     true},
    // Pulled out after its reset and another plugged in under the same name.
    {"TheSameNameBackIsANewBoard",
     {{{"--unplug-after-reset", "0", "--next-board-after", "0.2", "--boards", "2", "--next-id",
        "0002"},
       "board-1",
       0,
       84}},
     {{"board-1", "complete", "1234"}, {"board-1", "complete", "0002"}},
     0,
     "2 complete, 0 failed"},
    {"AFailedBoardExits1",
     {{{"--block-status", "3:0x0040"}, "board-1", 0, 3}},
     {{"board-1", "target-error", "1234"}},
     1,
     "0 complete, 1 failed",
     false,
     false,
     false,
     {"--erase", "all", "--no-reset"}},
    {"ABoardInProgressIsInterrupted",
     {{{"--baud", "9600"}, "board-1", 0, -1}},
     {{"board-1", "interrupted", "1234"}},
     130,
     "0 complete, 1 failed",
     false,
     true},
    {"AnUnreadableImageEndsItAtOnce", {}, {}, 6, nullptr, false, false, true},
};

class StationTest : public ::testing::TestWithParam<StationCase> {
 protected:
  TempFolder folder_;
};

TEST_P(StationTest, EachBoardThatAppearsIsProgrammedOnceWithARecord) {
  const StationCase& c = GetParam();
  const std::string image = ImageBytes();
  WriteFile(folder_ / "image.cry", image);
  const std::string watched = folder_ / "by-id";
  if (!c.folderLater) fs::create_directory(watched);
  Boards boards(folder_, {});
  std::vector<const Arrival*> started;  // in the order the boards were started
  const auto start = [&](const Arrival& a) {
    std::vector<std::string> options = a.target;
    options.insert(options.end(), {"--link", watched + "/" + a.link});
    boards.Add(options);
    started.push_back(&a);
  };
  for (const Arrival& a : c.arrivals) {
    if (a.after < 0) start(a);
  }
  std::vector<std::string> args = {"--json", "station",
                                   c.missingImage ? folder_ / "missing.cry" : folder_ / "image.cry",
                                   "--watch", watched};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  FlashProcess station(args);
  if (c.missingImage) {
    const FlashProcess::Finished done = station.Wait();
    EXPECT_EQ(done.exitCode, c.exitCode);
    EXPECT_EQ(done.out, "");
    EXPECT_NE(done.err.find("corvane-flash: cannot read the image "), std::string::npos)
        << done.err;
    return;
  }
  ASSERT_TRUE(SaysOnStderr(station, "for every serial device that appears in " + watched))
      << station.Errors();
  if (c.folderLater) fs::create_directory(watched);
  for (const Arrival& a : c.arrivals) {
    if (a.after == 0) start(a);
  }
  if (c.interruptMidRun) {
    ASSERT_TRUE(SaysOnStderr(station, "] Programming from")) << station.Errors();
    station.Signal(SIGINT);
  }
  std::vector<Json> records;
  while (records.size() < c.records.size()) {
    const std::optional<std::string> line = station.ReadLine(kFlashDeadline);
    ASSERT_TRUE(line) << "after " << records.size() << " records:\n" << station.Errors();
    records.push_back(ParseObject(*line));
    for (const Arrival& a : c.arrivals) {
      if (a.after == static_cast<int>(records.size())) start(a);
    }
  }
  if (!c.interruptMidRun) station.Signal(SIGINT);
  const FlashProcess::Finished done = station.Wait();
  EXPECT_EQ(done.exitCode, c.exitCode) << done.err;
  EXPECT_NE(done.err.find(std::string("\n") + c.summary + "\n"), std::string::npos) << done.err;
  EXPECT_EQ(Lines(station.Output()).size(), 0u) << "no record beyond those expected";

  const std::string digest = [&] {
    // The image's SHA-256 as the station read it at its start.
    const std::string said = done.err.substr(done.err.find("SHA-256 ") + 8, 64);
    return said;
  }();
  for (std::size_t i = 0; i < c.records.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    const Json& r = records[i];
    EXPECT_EQ(Str(At(r, "port")), watched + "/" + c.records[i].link);
    EXPECT_EQ(Str(At(r, "outcome")), c.records[i].outcome);
    EXPECT_EQ(Str(At(r, "target_id")), c.records[i].targetId);
    EXPECT_EQ(Str(At(r, "image_sha256")), digest);
    const std::string time = Str(At(r, "time"));
    EXPECT_EQ(time.size(), 25u) << time;
    EXPECT_EQ(time[10], 'T') << time;
    if (std::string(c.records[i].outcome) == "complete") {
      EXPECT_EQ(Int(At(r, "blocks")), 42);
      EXPECT_EQ(Int(At(r, "bytes")), static_cast<long long>(kImageSize));
      EXPECT_EQ(Str(At(r, "status")), "4010");
    }
  }
  const std::vector<std::string> summaries = boards.Stop();
  for (std::size_t i = 0; i < boards.Size(); ++i) {
    const Arrival& a = *started[i];
    if (a.blocksWritten < 0) continue;
    EXPECT_NE(summaries[i].find(" " + std::to_string(a.blocksWritten) + " blocks written"),
              std::string::npos)
        << a.link << ": " << summaries[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Watched, StationTest, ::testing::ValuesIn(kStationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The digest the station names is the image's.
TEST(StationImage, TheDigestIsOfTheBytesReadAtTheStart) {
  TempFolder folder;
  WriteFile(folder / "image.cry", "abc");
  fs::create_directory(folder / "by-id");
  FlashProcess station({"station", folder / "image.cry", "--watch", folder / "by-id"});
  ASSERT_TRUE(station.WaitForOutput(
      "(3 bytes, SHA-256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad)"))
      << station.out;
  station.Signal(SIGTERM);
  const FlashProcess::Finished done = station.Wait();
  EXPECT_EQ(done.exitCode, 0);
  EXPECT_EQ(done.err, "0 complete, 0 failed\n");
}

// ---- The station on a jig ----

// One board on the jig: programmed, and reset; it keeps answering for 1.5 s
// (not programmed again), then leaves; after the 2 s of silence the station
// captures again, and the next board, there 3 s after the first left (room
// for a late wake-up), is programmed. An interrupt while no board is in
// progress exits 0.
TEST(StationJig, TheNextBoardOnlyAfterTheLastOneWasSilent) {
  TempFolder folder;
  const std::string image = ImageBytes();
  WriteFile(folder / "image.cry", image);
  Boards boards(folder, {{"--leave-after-reset", "1.5", "--next-board-after", "3", "--boards", "2",
                          "--next-id", "5678"}});
  const std::string port = boards.Ports()[0];
  FlashProcess station({"--json", "station", folder / "image.cry", "--port", port});
  std::vector<Json> records;
  for (int i = 0; i < 2; ++i) {
    const std::optional<std::string> line = station.ReadLine(kFlashDeadline);
    ASSERT_TRUE(line) << station.Errors();
    records.push_back(ParseObject(*line));
  }
  station.Signal(SIGINT);
  const FlashProcess::Finished done = station.Wait();
  EXPECT_EQ(done.exitCode, 0) << done.err;
  EXPECT_NE(done.err.find("\n2 complete, 0 failed\n"), std::string::npos) << done.err;
  const char* ids[] = {"1234", "5678"};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Str(At(records[i], "port")), port);
    EXPECT_EQ(Str(At(records[i], "outcome")), "complete");
    EXPECT_EQ(Str(At(records[i], "target_id")), ids[i]);
  }
  const std::vector<std::string> summaries = boards.Stop();
  EXPECT_NE(summaries[0].find(" 84 blocks written"), std::string::npos) << summaries[0];
  std::size_t capturesWhileThere = 0;
  for (const std::string& line : LinesOf(done.err, port)) {
    capturesWhileThere += line == "Device in Loader Mode";
  }
  EXPECT_GE(capturesWhileThere, 3u) << "the first board answered the captures while it stayed";
}

// An interrupt during a board's run ends it as interrupted; a board that
// failed is not programmed again while it stays, and counts as failed.
TEST(StationJig, InterruptedOrFailedBoardsSetTheExitStatus) {
  struct Case {
    const char* what;
    std::vector<std::string> target;
    const char* outcome;
    int exitCode;
  };
  const Case cases[] = {
      {"interrupted", {"--baud", "9600"}, "interrupted", 130},
      {"failed", {"--block-status", "3:0x0040"}, "target-error", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    WriteFile(folder / "image.cry", ImageBytes());
    Boards boards(folder, {c.target});
    const std::string port = boards.Ports()[0];
    FlashProcess station({"--json", "station", folder / "image.cry", "--port", port});
    if (c.exitCode == 130) {
      ASSERT_TRUE(SaysOnStderr(station, "] Programming from")) << station.Errors();
      station.Signal(SIGINT);
    }
    const std::optional<std::string> line = station.ReadLine(kFlashDeadline);
    ASSERT_TRUE(line) << station.Errors();
    EXPECT_EQ(Str(At(ParseObject(*line), "outcome")), c.outcome);
    if (c.exitCode != 130) station.Signal(SIGINT);
    const FlashProcess::Finished done = station.Wait();
    EXPECT_EQ(done.exitCode, c.exitCode) << done.err;
    EXPECT_NE(done.err.find("\n0 complete, 1 failed\n"), std::string::npos) << done.err;
  }
}

TEST(StationJig, AJigPortThatCannotBeOpenedStopsTheStation) {
  TempFolder folder;
  WriteFile(folder / "image.cry", ImageBytes());
  FlashProcess station({"station", folder / "image.cry", "--port", "/nonexistent/ttyUSB9"});
  const FlashProcess::Finished done = station.Wait();
  EXPECT_EQ(done.exitCode, 3);
  EXPECT_NE(done.err.find("[/nonexistent/ttyUSB9] corvane-flash: could not open the port"),
            std::string::npos)
      << done.err;
}

// ---- Idle ----

// While nothing happens the station sleeps in the kernel, also while its
// folder is not there yet. A busy loop would use the whole window; the bound
// leaves room for a loaded machine.
TEST(StationIdle, TakesNoMeasurableCpuWhileNothingHappens) {
  constexpr auto kWindow = std::chrono::seconds(3);
  constexpr auto kBound = std::chrono::milliseconds(100);
  for (const bool folderThere : {true, false}) {
    SCOPED_TRACE(folderThere ? "watching a folder" : "waiting for the folder");
    TempFolder folder;
    WriteFile(folder / "image.cry", ImageBytes());
    if (folderThere) fs::create_directory(folder / "by-id");
    FlashProcess station({"station", folder / "image.cry", "--watch", folder / "by-id"});
    ASSERT_TRUE(station.WaitForOutput("for every serial device that appears in")) << station.out;
    const auto before = CpuTime(station.Pid());
    ASSERT_TRUE(before);
    // The measurement's window: the station is left alone for it.
    const auto end = SteadyClock::now() + kWindow;
    while (SteadyClock::now() < end) {
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, MsUntil(end));
    }
    const auto after = CpuTime(station.Pid());
    ASSERT_TRUE(after);
    const auto used = *after - *before;
    EXPECT_LT(used, kBound);
    std::printf(
        "station idle (%s): %lld ms of CPU in %lld s\n",
        folderThere ? "folder there" : "folder missing", static_cast<long long>(used.count()),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kWindow).count()));
    station.Signal(SIGTERM);
    EXPECT_EQ(station.Wait().exitCode, 0);
  }
}

}  // namespace
}  // namespace corvane::testing
