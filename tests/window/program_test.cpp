// The real corvane program as a process: its command line, start-up on a
// given port and image, and the signals that end it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "corvane_version.h"
#include "serial/serial_port.h"
#include "tests/serial/pty_pair.h"
#include "tests/support/child_process.h"

namespace corvane::testing {
namespace {

// The window on the offscreen platform.
const ChildEnvironment kOffscreen{{"QT_QPA_PLATFORM", "offscreen"}};

// The installed program.
std::vector<std::string> Corvane(std::vector<std::string> args) {
  args.insert(args.begin(), CORVANE_PROGRAM);
  return args;
}

// The same program with the tests' driver on stdin and stdout.
std::vector<std::string> Driven(std::vector<std::string> args) {
  args.insert(args.begin(), CORVANE_DRIVEN_PROGRAM);
  return args;
}

struct CommandLineCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> out;  // each a part of stdout
  std::vector<std::string> err;  // each a part of stderr
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.what; }

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

// None of these opens a window: with no display to reach, making the
// application object would end the program with Qt's own failure instead.
TEST_P(CommandLineTest, ExitsWithoutAWindow) {
  const CommandLineCase& c = GetParam();
  ChildProcess program(
      Corvane(c.args),
      {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  const std::optional<int> status = program.Wait();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, c.status);
  const std::string out = program.Output();
  const std::string err = program.Errors();
  for (const std::string& part : c.out)
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  for (const std::string& part : c.err)
    EXPECT_NE(err.find(part), std::string::npos) << part << "\n" << err;
  if (c.status == 0) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_EQ(out, "");
  }
}

const std::string kUsage = "usage: corvane [options]\n";
// What follows every usage error, as in corvane-flash and corvane-target.
const std::string kTry = "\nTry 'corvane --help'.\n";

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"Help",
                        {"--help"},
                        0,
                        {kUsage, "-p, --port NAME", "-b, --baud RATE", "--image FILE", "--version"},
                        {}},
        CommandLineCase{"ShortHelp", {"-h"}, 0, {kUsage}, {}},
        CommandLineCase{
            "Version", {"--version"}, 0, {std::string("corvane ") + CORVANE_VERSION + "\n"}, {}},
        // -v is --verbose where there is one; the window has none.
        CommandLineCase{"ShortVersionIsNoOption", {"-v"}, 2, {}, {"unknown option \"-v\"", kTry}},
        CommandLineCase{
            "UnknownOption", {"--bogus"}, 2, {}, {"corvane: unknown option \"--bogus\"", kTry}},
        CommandLineCase{"MissingPort", {"--port"}, 2, {}, {"--port needs a value", kTry}},
        CommandLineCase{"MissingShortPort", {"-p"}, 2, {}, {"-p needs a value", kTry}},
        CommandLineCase{
            "MissingImage", {"--baud", "9600", "--image"}, 2, {}, {"--image needs a value", kTry}},
        CommandLineCase{"EmptyPort", {"--port="}, 2, {}, {"--port needs a port name", kTry}},
        CommandLineCase{"NotASpeed",
                        {"--baud", "fast"},
                        2,
                        {},
                        {"corvane: --baud expects a speed in baud, a whole number from 1 to "
                         "100000000, got \"fast\"",
                         kTry}},
        CommandLineCase{"ZeroSpeed", {"-b", "0"}, 2, {}, {"--baud expects", "got \"0\"", kTry}},
        CommandLineCase{
            "PortTwice", {"--port", "a", "-p", "b"}, 2, {}, {"--port given more than once", kTry}},
        CommandLineCase{
            "StrayArgument", {"image.cry"}, 2, {}, {"unexpected argument \"image.cry\"", kTry}},
        // Qt's own options are not the window's.
        CommandLineCase{"QtOption", {"-platform", "offscreen"}, 2, {}, {kTry}}),
    [](const auto& info) { return std::string(info.param.what); });

// corvane-target on a pseudo-terminal, reached by the link it makes.
class SimulatedTarget {
 public:
  explicit SimulatedTarget(const std::filesystem::path& folder)
      : link_(folder / "target"),
        process_({CORVANE_TARGET_PROGRAM, "--link", link_.string(), "--output",
                  (folder / "programmed.bin").string()}) {
    if (!process_.ReadLine() || !WaitFor([&] { return std::filesystem::exists(link_); })) {
      throw std::runtime_error("the simulated target did not start");
    }
  }
  std::string Link() const { return link_.string(); }

 private:
  std::filesystem::path link_;
  ChildProcess process_;
};

TEST(StartupOptionsTest, PortOpensTheGivenPortInsteadOfCom1) {
  TempFolder work;
  SimulatedTarget target(work.Path());
  ChildProcess program(Driven({"--port", target.Link(), "--baud", "57600"}), kOffscreen);
  EXPECT_EQ(program.ReadLine(), "status: Port " + target.Link() + " open");
  ASSERT_TRUE(program.WriteLine("text CBaudRate"));
  EXPECT_EQ(program.ReadLine(), "text CBaudRate 57600");
  ASSERT_TRUE(program.WriteLine("text connect"));
  EXPECT_EQ(program.ReadLine(), "text connect Disconnect");
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 128 + SIGTERM);
}

TEST(StartupOptionsTest, ImageEnablesProgramPicOnceTheTargetIsInLoaderMode) {
  TempFolder work;
  SimulatedTarget target(work.Path());
  const std::string image = (work.Path() / "sample.cry").string();
  std::ofstream(image) << std::string(240, 'x');
  // A relative name, as typed in a shell: the edit shows the whole path.
  ChildProcess program(
      Driven({"--port", target.Link(), "--image",
              std::filesystem::relative(image, std::filesystem::current_path()).string()}),
      kOffscreen);
  ASSERT_EQ(program.ReadLine(), "status: Port " + target.Link() + " open");
  ASSERT_TRUE(program.WriteLine("text EPicSource"));
  EXPECT_EQ(program.ReadLine(), "text EPicSource " + image);
  ASSERT_TRUE(program.WriteLine("enabled BPicProgram"));
  EXPECT_EQ(program.ReadLine(), "enabled BPicProgram 0");  // not yet in loader mode

  ASSERT_TRUE(program.WriteLine("click Locate"));
  EXPECT_EQ(program.ReadLine(), "ok");
  ASSERT_TRUE(program.WaitForLine("status: Device in Loader Mode"));
  ASSERT_TRUE(program.WriteLine("enabled BPicProgram"));
  // Status lines of the capture report may come first.
  EXPECT_TRUE(program.WaitForLine("enabled BPicProgram 1"));
  program.WriteLine("click BPicProgram");
  EXPECT_TRUE(program.WaitForLine("status: Programming Complete"));
  ASSERT_TRUE(program.WriteLine("text ProgressBar1"));
  EXPECT_TRUE(program.WaitForLine("text ProgressBar1 10 / 10 blocks, complete"));
  kill(program.Pid(), SIGINT);
  EXPECT_EQ(program.Wait(), 128 + SIGINT);
}

// The driver reads a list as opening it shows it: Comms Port's fixed entries
// first, then whatever ports this machine has.
TEST(WindowDriverTest, ItemsGivesTheEntriesOfAList) {
  TempFolder work;
  SimulatedTarget target(work.Path());
  ChildProcess program(Driven({"--port", target.Link()}), kOffscreen);
  ASSERT_EQ(program.ReadLine(), "status: Port " + target.Link() + " open");
  std::string fixed;
  for (int n = 1; n <= 16; ++n) fixed += "COM " + std::to_string(n) + "\t";
  ASSERT_TRUE(program.WriteLine("items CCommPort"));
  const auto items = program.ReadLine();
  ASSERT_TRUE(items);
  EXPECT_EQ(items->rfind("items CCommPort " + fixed, 0), 0u) << *items;
  // The list's opening leaves the typed port as it was.
  ASSERT_TRUE(program.WriteLine("text CCommPort"));
  EXPECT_EQ(program.ReadLine(), "text CCommPort " + target.Link());
  ASSERT_TRUE(program.WriteLine("items connect"));
  EXPECT_EQ(program.ReadLine(), "error not a list connect");
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 128 + SIGTERM);
}

// Opens the terminal as another program would: as an unprivileged user when
// the test runs as root, since root passes a terminal's exclusive mode. The
// errno of the open, or 0.
int OpenAsAnotherProgram(const std::string& path) {
  const bool root = geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (root && chown(path.c_str(), kNobody, kNobody) != 0) return errno;
  const pid_t child = fork();
  if (child == 0) {
    if (root && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(100);
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    _exit(fd >= 0 ? 0 : errno);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ExitSignalTest : public ::testing::TestWithParam<int> {};

// The signal ends the program as closing its window does: it exits with
// 128 + the signal's number (rather than dying of the signal), and the port
// is released, so a second program opens it at once. A program killed with
// the port held leaves the pseudo-terminal's exclusive mode set, and that
// open fails "Device or resource busy".
TEST_P(ExitSignalTest, EndsTheProgramAndReleasesThePort) {
  const int signal = GetParam();
  PtyPair pty;
  ChildProcess program(Corvane({"--port", pty.SlavePath()}), kOffscreen);
  ASSERT_TRUE(WaitFor([&] { return OpenAsAnotherProgram(pty.SlavePath()) == EBUSY; }))
      << "the program does not hold the port";

  ASSERT_EQ(kill(program.Pid(), signal), 0);
  const std::optional<int> status = program.WaitStatus();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + signal)
      << (WIFEXITED(*status) ? "exit status " + std::to_string(WEXITSTATUS(*status))
                             : "died of signal " + std::to_string(WTERMSIG(*status)));
  EXPECT_EQ(program.Output(), "");  // closing writes nothing more
  EXPECT_EQ(OpenAsAnotherProgram(pty.SlavePath()), 0);
  SerialPort second;
  EXPECT_EQ(second.Connect(pty.SlavePath()), 0) << second.ErrorText(second.LastError());
  EXPECT_TRUE(second.IsOpen());
}

// The installed program takes no commands: the driver and what would switch
// it on are not in it at all (the words strings(1) would show).
TEST(InstalledProgramTest, HoldsNoTestDriver) {
  std::ifstream file(CORVANE_PROGRAM, std::ios::binary);
  const std::string binary((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
  ASSERT_FALSE(binary.empty());
  for (const char* word : {"CORVANE_TEST_HOOK", "error unknown command", "error cannot click"}) {
    EXPECT_EQ(binary.find(word), std::string::npos) << word;
  }
  std::ifstream driven(CORVANE_DRIVEN_PROGRAM, std::ios::binary);
  const std::string driver((std::istreambuf_iterator<char>(driven)),
                           std::istreambuf_iterator<char>());
  EXPECT_NE(driver.find("error cannot click"), std::string::npos) << "the driver's own words";
}

INSTANTIATE_TEST_SUITE_P(Signals, ExitSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace corvane::testing
