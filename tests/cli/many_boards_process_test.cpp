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
  int signal = 0;                     // sent once the boards' lines show signalAfter
  // Each board's lines (prefix taken off) are those of one port alone.
  bool sameLinesAsOnePort = false;
  bool targetsUntouched = false;
  const char* signalAfter = "Programming from";
  std::vector<std::size_t> signalBoards = {};  // whose lines must show it; none: every board's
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
    // Two names of one device: a link and the terminal it leads to.
    {"TwoNamesOfOneDeviceAreAPortGivenTwice",
     {{{}, "usage", false}},
     {"--port", "{link0}", "--port", "{port0}", "program", "{image}"},
     2,
     "corvane-flash: the port {port0} is given twice\n",
     false,
     nullptr,
     {},
     0,
     false,
     true},
    // The boards run at once: one still capturing (for ever) while the other
    // is programmed to its end.
    {"OneBoardDoneWhileAnotherIsStillCapturing",
     {{{"--silent-every", "1"}, "interrupted", false}, kComplete},
     {"{ports}", "--json", "--wait", "0", "program", "{image}"},
     130,
     "Interrupted\n",
     true,
     "interrupted",
     {},
     SIGINT,
     false,
     false,
     "Device Reset",
     {1}},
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
      if (w == "{link0}") {
        std::error_code ignored;
        fs::create_symlink(ports[0], folder_ / "link0", ignored);
        out.push_back(folder_ / "link0");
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
    std::vector<std::size_t> which = c.signalBoards;
    if (which.empty()) {
      for (std::size_t i = 0; i < ports.size(); ++i) which.push_back(i);
    }
    for (const std::size_t i : which) {
      const std::string text = "[" + ports[i] + "] " + c.signalAfter;
      ASSERT_TRUE(c.json ? SaysOnStderr(flash, text) : flash.WaitForOutput(text))
          << flash.out << flash.Errors();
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

// What a terminal shows once it has been sent screen, as far as corvane-flash
// moves its cursor: characters, CR, LF, ESC [ N A (up), ESC [ K (the rest of
// the line cleared) and ESC [ J (the rest of the screen cleared). A row per
// line, without its end.
std::vector<std::string> Shown(const std::string& screen) {
  std::vector<std::vector<std::string>> rows(1);  // a character per cell
  std::size_t row = 0;
  std::size_t column = 0;
  for (std::size_t i = 0; i < screen.size();) {
    const char c = screen[i];
    if (c == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < screen.size() && std::isdigit(static_cast<unsigned char>(screen[end]))) ++end;
      const int n = end > i + 2 ? std::stoi(screen.substr(i + 2, end - i - 2)) : 1;
      const char command = end < screen.size() ? screen[end] : '\0';
      if (command == 'A') row -= std::min<std::size_t>(row, static_cast<std::size_t>(n));
      if (command == 'K' || command == 'J') {
        if (rows[row].size() > column) rows[row].resize(column);
      }
      if (command == 'J') rows.resize(row + 1);
      i = end + 1;
      continue;
    }
    ++i;
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      if (++row == rows.size()) rows.emplace_back();
    } else {
      std::string character(1, c);
      while (i < screen.size() && (static_cast<unsigned char>(screen[i]) & 0xC0) == 0x80) {
        character.push_back(screen[i++]);
      }
      if (rows[row].size() <= column) rows[row].resize(column + 1, " ");
      rows[row][column++] = character;
    }
  }
  std::vector<std::string> shown;
  for (const auto& cells : rows) {
    std::string line;
    for (const std::string& cell : cells) line += cell;
    shown.push_back(line);
  }
  while (!shown.empty() && shown.back().empty()) shown.pop_back();
  return shown;
}

// On a terminal: a progress row per board, redrawn in place, each reaching
// its end. Lines on the same terminal are written above the rows, which are
// drawn again below them: the last thing shown is every row at its end, even
// after a board that failed long after the others' runs had ended.
TEST(GangProgress, ARowPerBoardRedrawnInPlace) {
  struct Case {
    const char* what;
    bool linesThere;  // the status lines on the same terminal
    std::vector<std::vector<std::string>> boards;
    std::size_t rows;  // the first boards have one, run to its end
    int exitCode;
  };
  const std::vector<std::string> paced = {"--baud", "115200"};
  const Case cases[] = {
      {"only the rows on the terminal", false, {paced, paced, paced}, 3, 0},
      {"the lines there too", true, {paced, paced, paced}, 3, 0},
      {"and a board that fails after the others",
       true,
       {paced, paced, {"--silent-every", "1"}},
       2,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    WriteFile(folder / "image.cry", ImageBytes());
    Boards boards(folder, c.boards);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> args = {"--wait", "1"};
    for (const std::string& p : boards.Ports()) args.insert(args.end(), {"--port", p});
    args.insert(args.end(), {"program", folder / "image.cry"});
    FlashProcess flash(args, {}, slave, FlashProcess::Interrupts::Default,
                       c.linesThere ? slave : -1);
    ::close(slave);
    std::string screen;
    EXPECT_TRUE(ReadScreen(master, screen));
    const FlashProcess::Finished done = flash.Wait();
    ::close(master);
    EXPECT_EQ(done.exitCode, c.exitCode) << done.out;
    const std::vector<std::string> ports = boards.Ports();
    for (std::size_t i = 0; i < c.rows; ++i) {
      EXPECT_NE(screen.find("[" + ports[i] + "]  42/42 blocks  100%"), std::string::npos) << screen;
    }
    EXPECT_NE(screen.find("\x1b[" + std::to_string(c.rows) + "A\r"), std::string::npos)
        << "the rows drawn over";
    if (!c.linesThere) {
      EXPECT_EQ(screen.find("\n\n"), std::string::npos) << "nothing but the rows on stderr";
      continue;
    }
    const std::vector<std::string> shown = Shown(screen);
    ASSERT_GE(shown.size(), c.rows) << screen;
    const std::size_t block = shown.size() - c.rows;
    for (std::size_t i = 0; i < c.rows; ++i) {
      EXPECT_EQ(shown[block + i].rfind("[" + ports[i] + "]  42/42 blocks  100%", 0), 0u)
          << "the rows, last of all:\n"
          << shown[block + i];
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const auto ownRows = std::count_if(shown.begin(), shown.end(), [&](const std::string& l) {
        return l.rfind("[" + ports[i] + "]  ", 0) == 0 && l.find(" blocks ") != std::string::npos;
      });
      EXPECT_EQ(ownRows, i < c.rows ? 1 : 0) << "one row of each shown, the last";
      if (i < c.rows) {
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "[" + ports[i] + "] Device Reset"), 1);
      }
    }
  }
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

// More names in the watched folder, made when an arrival would be.
struct Name {
  const char* name;
  const char* to;    // an arrival's link, or a path; "{folder}" is the test's folder
  int after;         // as an arrival's
  const char* said;  // once on stderr, after "[PATH] "; "{dir}" is the watched folder
  int count = 1;     // more than one: NAME-000, NAME-001, ...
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
  std::vector<Name> names = {};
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
    // A device is one board, whatever its names: a second one, there with
    // the first, or made once the board is programmed and still there,
    // starts nothing.
    {"ASecondNameOfABoardInProgress",
     {{{}, "board-1", -1, 42}},
     {{"board-1", "complete", "1234"}},
     0,
     "1 complete, 0 failed",
     false,
     false,
     false,
     {},
     {{"board-1-again", "board-1", -1, "ignored: the same device as {dir}/board-1"}}},
    {"ASecondNameOfABoardProgrammedAndStillThere",
     {{{}, "board-1", 0, 42}},
     {{"board-1", "complete", "1234"}},
     0,
     "1 complete, 0 failed",
     false,
     false,
     false,
     {},
     {{"by-path", "board-1", 1, "ignored: the same device as {dir}/board-1"}}},
    {"TwoHundredNamesOfOneBoard",
     {{{}, "board-1", -1, 42}},
     {{"board-1", "complete", "1234"}},
     0,
     "1 complete, 0 failed",
     false,
     false,
     false,
     {},
     {{"name", "board-1", -1, "ignored: the same device as {dir}/board-1", 200}}},
    // What is no serial port is said and left alone, never a failed board.
    {"NamesThatAreNoPorts",
     {{{}, "board-1", 0, 42}},
     {{"board-1", "complete", "1234"}},
     0,
     "1 complete, 0 failed",
     false,
     false,
     false,
     {},
     {{"null", "/dev/null", -1, "ignored: Not a serial port"},
      {"terminal", "/dev/tty", -1, "ignored: Not a serial port"},
      {"to-a-file", "{folder}/image.cry", 0, "ignored: Not a serial port"}}},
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
  std::vector<std::string> said;  // each once on stderr
  const auto name = [&](int when) {
    for (const Name& n : c.names) {
      for (int i = 0; n.after == when && i < n.count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "-%03d", i);
        const std::string path = watched + "/" + n.name + (n.count > 1 ? number : "");
        const std::string to = Replace(n.to, "{folder}", folder_.Path());
        fs::create_symlink(to.front() == '/' ? to : watched + "/" + to, path);
        said.push_back("[" + path + "] " + Replace(n.said, "{dir}", watched));
      }
    }
  };
  for (const Arrival& a : c.arrivals) {
    if (a.after < 0) start(a);
  }
  name(-1);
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
  name(0);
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
    name(static_cast<int>(records.size()));
  }
  for (const std::string& line : said) {
    ASSERT_TRUE(SaysOnStderr(station, line + "\n")) << station.Errors();
  }
  if (!c.interruptMidRun) station.Signal(SIGINT);
  const FlashProcess::Finished done = station.Wait();
  EXPECT_EQ(done.exitCode, c.exitCode) << done.err;
  EXPECT_NE(done.err.find(std::string("\n") + c.summary + "\n"), std::string::npos) << done.err;
  EXPECT_EQ(Lines(station.Output()).size(), 0u) << "no record beyond those expected";
  const std::vector<std::string> errLines = Lines(done.err);
  for (const std::string& line : said) {
    EXPECT_EQ(std::count(errLines.begin(), errLines.end(), line), 1) << line;
  }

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

// A board unplugged during its own session, plugged back and unplugged
// again: gone when its session ends, so nothing starts again on its name.
// Each step is read by the station before the next is made: a name that is
// no port, made after it, is said once it has been.
TEST(StationWatch, ABoardGoneAgainDuringItsSessionIsNotStartedAgain) {
  TempFolder folder;
  WriteFile(folder / "image.cry", ImageBytes());
  const std::string watched = folder / "by-id";
  fs::create_directory(watched);
  // Slow enough to be in progress until the test pulls it out.
  Boards boards(folder, {{"--baud", "1200"}});
  const std::string link = watched + "/board-1";
  FlashProcess station({"--json", "station", folder / "image.cry", "--watch", watched});
  ASSERT_TRUE(SaysOnStderr(station, "for every serial device that appears in")) << station.Errors();
  fs::create_symlink(boards[0].SlavePath(), link);
  ASSERT_TRUE(SaysOnStderr(station, "[" + link + "] Programming from")) << station.Errors();
  int step = 0;
  for (const bool there : {false, true, false}) {
    if (there) {
      fs::create_symlink(boards[0].SlavePath(), link);
    } else {
      fs::remove(link);
    }
    const std::string marker = watched + "/step-" + std::to_string(++step);
    fs::create_symlink("/dev/null", marker);
    ASSERT_TRUE(SaysOnStderr(station, "[" + marker + "] ignored: ")) << station.Errors();
  }
  boards[0].Stop();  // the adapter taken away: its session ends
  const std::optional<std::string> first = station.ReadLine(kFlashDeadline);
  ASSERT_TRUE(first) << station.Errors();
  EXPECT_EQ(Str(At(ParseObject(*first), "port")), link);
  EXPECT_EQ(Str(At(ParseObject(*first), "outcome")), "timeout");
  // The next board's record is the next record.
  boards.Add({"--link", watched + "/board-2"});
  const std::optional<std::string> second = station.ReadLine(kFlashDeadline);
  ASSERT_TRUE(second) << station.Errors();
  EXPECT_EQ(Str(At(ParseObject(*second), "port")), watched + "/board-2") << *second;
  station.Signal(SIGINT);
  const FlashProcess::Finished done = station.Wait();
  EXPECT_EQ(done.exitCode, 1) << done.err;
  EXPECT_NE(done.err.find("\n1 complete, 1 failed\n"), std::string::npos) << done.err;
  EXPECT_EQ(Lines(station.Output()).size(), 0u) << "no record beyond those expected";
}

// A name a folder gives may hold anything: on a terminal its controls (C1
// as UTF-8, a lone byte that is no UTF-8, ESC) are pictured in the status
// lines' prefixes and in the readable record line.
TEST(StationWatch, ANamesControlsNeverReachATerminal) {
  TempFolder folder;
  WriteFile(folder / "image.cry", ImageBytes());
  const std::string watched = folder / "by-id";
  fs::create_directory(watched);
  const std::string name =
      "evil-\u009B"
      "2J-\x9B"
      "31m-\x1B]0;x";
  const std::string pictured = watched + "/evil-<U+009B>2J-<0x9B>31m-\u241B]0;x";
  Boards boards(folder, {{"--link", watched + "/" + name}});
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  FlashProcess station({"station", folder / "image.cry", "--watch", watched}, {}, -1,
                       FlashProcess::Interrupts::Default, slave);
  ::close(slave);
  std::string screen;
  EXPECT_TRUE(ReadScreen(master, screen, " complete, target 1234,"));
  station.Signal(SIGINT);
  EXPECT_TRUE(ReadScreen(master, screen));
  ::close(master);
  const FlashProcess::Finished done = station.Wait();
  EXPECT_EQ(done.exitCode, 0) << done.err;
  EXPECT_NE(screen.find("[" + pictured + "] Device in Loader Mode\r\n"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find(" " + pictured + " complete, target 1234, status 4010"), std::string::npos)
      << screen;
  EXPECT_EQ(FirstUnsafe(screen), std::nullopt);
}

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

// How often text is among the lines the station has written to stderr.
std::size_t SaidTimes(ChildProcess& station, const std::string& line) {
  const std::vector<std::string> lines = Lines(station.Errors());
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Waits until the station has said line at least times times.
bool SaysTimes(ChildProcess& station, const std::string& line, std::size_t times) {
  for (const auto deadline = SteadyClock::now() + kFlashDeadline; SteadyClock::now() < deadline;) {
    if (SaidTimes(station, line) >= times) return true;
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 10);
  }
  return false;
}

// Each board is reset after its run, unless --no-reset; either way it is the
// one board while it stays. A second answer in loader mode comes from the
// wait for it to leave, after every line of its run.
TEST(StationJig, EachBoardIsResetUnlessNoReset) {
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "--no-reset");
    TempFolder folder;
    WriteFile(folder / "image.cry", ImageBytes());
    Boards boards(folder, {{}});
    const std::string port = boards.Ports()[0];
    std::vector<std::string> args = {"--json", "station", folder / "image.cry", "--port", port};
    if (!reset) args.push_back("--no-reset");
    FlashProcess station(args);
    const std::optional<std::string> line = station.ReadLine(kFlashDeadline);
    ASSERT_TRUE(line) << station.Errors();
    EXPECT_EQ(Str(At(ParseObject(*line), "outcome")), "complete");
    ASSERT_TRUE(SaysTimes(station, "[" + port + "] Device in Loader Mode", 2)) << station.Errors();
    station.Signal(SIGINT);
    const FlashProcess::Finished done = station.Wait();
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(SaidTimes(station, "[" + port + "] Device Reset"), reset ? 1u : 0u) << done.err;
    EXPECT_EQ(Lines(station.Output()).size(), 0u) << "one record";
  }
}

// A board that stays on the jig but for a while answers nothing a capture
// takes (garbage, code 2) has not left: when it answers in loader mode
// again, it is the same board, and it is not programmed again.
TEST(StationJig, ABoardThatAnswersNoCaptureHasNotLeft) {
  struct Case {
    const char* what;
    std::vector<std::string> target;
    const char* answer;  // a status line of such an answer
  };
  const Case cases[] = {
      {"garbage", {"--garbage-after-reset", "3"}, "Invalid Record Received ->#~%GARBAGE"},
      {"code 2", {"--code2-after-reset", "3"}, "Device program space invalidated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    WriteFile(folder / "image.cry", ImageBytes());
    Boards boards(folder, {c.target});
    const std::string port = boards.Ports()[0];
    FlashProcess station({"--json", "station", folder / "image.cry", "--port", port});
    const std::optional<std::string> line = station.ReadLine(kFlashDeadline);
    ASSERT_TRUE(line) << station.Errors();
    EXPECT_EQ(Str(At(ParseObject(*line), "outcome")), "complete");
    // Its capture before the run, then once it answers as a loader again.
    ASSERT_TRUE(SaysTimes(station, "[" + port + "] Device in Loader Mode", 2)) << station.Errors();
    station.Signal(SIGINT);
    const FlashProcess::Finished done = station.Wait();
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_NE(done.err.find("] " + std::string(c.answer)), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("\n1 complete, 0 failed\n"), std::string::npos) << done.err;
    EXPECT_EQ(Lines(station.Output()).size(), 0u) << "one record";
    const std::vector<std::string> summaries = boards.Stop();
    EXPECT_NE(summaries[0].find(" 42 blocks written"), std::string::npos) << summaries[0];
  }
}

// The jig's adapter pulled out while the station waits for the next board,
// a new one plugged in under the same name: the port is opened again on it.
TEST(StationJig, AnAdapterPulledOutWhileWaitingIsOpenedAgainWhenBack) {
  TempFolder folder;
  WriteFile(folder / "image.cry", ImageBytes());
  const std::string port = folder / "jig";
  // The board leaves at once; its adapter goes 4 s later, once the 2 s of
  // silence are over and the next board is waited for.
  Boards boards(folder, {{"--link", port, "--leave-after-reset", "0", "--unplug-after-leave", "4",
                          "--next-board-after", "0.5", "--boards", "2", "--next-id", "5678"}});
  FlashProcess station({"--json", "station", folder / "image.cry", "--port", port});
  const char* ids[] = {"1234", "5678"};
  for (const char* id : ids) {
    const std::optional<std::string> line = station.ReadLine(kFlashDeadline);
    ASSERT_TRUE(line) << station.Errors() << boards[0].err;
    EXPECT_EQ(Str(At(ParseObject(*line), "outcome")), "complete") << *line;
    EXPECT_EQ(Str(At(ParseObject(*line), "target_id")), id) << *line;
  }
  station.Signal(SIGINT);
  const FlashProcess::Finished done = station.Wait();
  EXPECT_EQ(done.exitCode, 0) << done.err;
  EXPECT_EQ(SaidTimes(station, "[" + port + "]   Device disconnected"), 1u) << done.err;
  EXPECT_NE(done.err.find("\n2 complete, 0 failed\n"), std::string::npos) << done.err;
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
