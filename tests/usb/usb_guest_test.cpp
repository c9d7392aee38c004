// corvane-flash and the window on a real USB-serial driver: each test boots a
// QEMU guest (tests/usb/corvane-usb-guest) whose emulated FTDI adapter is served
// by the guest's own usbcore, xhci, usbserial and ftdi_sio and named by its
// udev, with the adapter's far end on a pseudo-terminal of this host where
// corvane-target answers. Unplugging and plugging the adapter go through
// QEMU's monitor. What only the guest can see (the node going, a program's CPU
// time, the driver's flags) corvane-usb-probe reports from inside.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace corvane::testing {
namespace {

// A boot and a run under TCG, on a two-core machine busy with other tests.
constexpr auto kGuestDeadline = 120s;
constexpr const char* kDevice = "/dev/ttyUSB0";

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

// What the target writes for an image: whole 24-byte blocks, the last one
// filled up with erased bytes.
std::string Programmed(const std::string& image) {
  return image + std::string((24 - image.size() % 24) % 24, '\xff');
}

std::size_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

std::string ByIdName(const std::string& serial) {
  return "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_" + serial + "-if00-port0";
}

double SecondsSince(SteadyClock::time_point then) {
  return std::chrono::duration<double>(SteadyClock::now() - then).count();
}

// The number after word in line ("... word N ..."), if there is one.
std::optional<long long> NumberAfter(const std::string& line, const std::string& word) {
  std::istringstream in(line);
  std::string token;
  while (in >> token) {
    long long value = 0;
    if (token == word && in >> value) return value;
  }
  return std::nullopt;
}

// Prepares the guest once for the programs (later calls find it ready). The
// reason when it cannot be prepared here.
std::optional<std::string> PrepareGuest(const std::vector<std::string>& programs) {
  std::vector<std::string> argv{CORVANE_USB_GUEST, "prepare"};
  argv.insert(argv.end(), programs.begin(), programs.end());
  std::optional<ChildProcess> prepare;
  try {
    prepare.emplace(argv);
  } catch (const std::runtime_error& e) {
    return std::string("cannot run corvane-usb-guest (python3): ") + e.what();
  }
  const auto done = prepare->Finish(900s);
  if (done.exitCode == 0) return std::nullopt;
  if (done.exitCode == 77) return done.err;
  ADD_FAILURE() << "corvane-usb-guest prepare failed (" << done.exitCode << "): " << done.err;
  return "the guest could not be prepared";
}

// corvane-target on a new pseudo-terminal of the host: the adapter's far end.
class HostTarget {
 public:
  HostTarget(const TempFolder& work, std::vector<std::string> options)
      : output_(work / "programmed.bin"), process_(Argv(std::move(options))) {
    const auto line = process_.ReadLine();
    if (!line || line->rfind("/dev/", 0) != 0) {
      throw std::runtime_error("corvane-target did not start: " + process_.Errors());
    }
    pty_ = *line;
  }
  const std::string& Pty() const { return pty_; }
  pid_t Pid() const { return process_.Pid(); }
  const std::string& OutputPath() const { return output_; }
  std::string Output() const { return ReadFile(output_); }

 private:
  std::vector<std::string> Argv(std::vector<std::string> options) const {
    options.insert(options.begin(), {CORVANE_TARGET_PROGRAM, "--output", output_});
    return options;
  }

  std::string output_;
  ChildProcess process_;
  std::string pty_;
};

// A far end that pours bytes at the guest without pause and takes all the
// guest sends: a writer and a reader on the master of a pseudo-terminal of
// this host, each a process of its own, so that an unplug holds the writer
// while the reader goes on.
class FloodingFarEnd {
 public:
  FloodingFarEnd() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    char name[128];
    termios raw{};
    if (::ptsname_r(master_, name, sizeof name) != 0 || ::tcgetattr(slave_, &raw) != 0) {
      throw std::runtime_error("cannot name or read the pseudo-terminal");
    }
    pty_ = name;
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
    for (const int fd : {master_, slave_}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    const int master = master_;
    writer_ = Fork([master] {
      static const char bytes[4096] = {};
      while (::write(master, bytes, sizeof bytes) >= 0 || errno == EINTR) {
      }
    });
    reader_ = Fork([master] {
      char bytes[4096];
      while (::read(master, bytes, sizeof bytes) > 0 || errno == EINTR) {
      }
    });
  }
  ~FloodingFarEnd() {
    for (const pid_t pid : {writer_, reader_}) {
      if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
    }
    ::close(master_);
    ::close(slave_);  // held until now: QEMU's close must not hang the master up
  }
  FloodingFarEnd(const FloodingFarEnd&) = delete;
  FloodingFarEnd& operator=(const FloodingFarEnd&) = delete;

  const std::string& Pty() const { return pty_; }
  // The writer: what an unplug holds still.
  pid_t Pid() const { return writer_; }

 private:
  // A child that only loops on one call, as is safe after fork in a process
  // with threads; it dies with the test.
  template <typename Body>
  static pid_t Fork(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      body();
      ::_exit(0);
    }
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    return pid;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string pty_;
  pid_t writer_ = -1;
  pid_t reader_ = -1;
};

// One guest running one shell command line in /work (the test's folder), its
// output read line by line.
class Guest {
 public:
  Guest(const TempFolder& work, const std::string& pty, const std::string& command,
        const std::string& serial = "FT0001")
      : qmp_(work / "qmp.sock"),
        console_(work / "console.log"),
        flashErrors_(work / "flash.err"),
        windowErrors_(work / "window.err"),
        started_(SteadyClock::now()),
        process_(Argv(work, pty, command, serial)) {}

  ~Guest() {
    // Through its own signal handling, so that QEMU goes with it.
    if (process_.Pid() > 0) {
      process_.Signal(SIGTERM);
      (void)process_.Wait(10s);
    }
  }
  Guest(const Guest&) = delete;
  Guest& operator=(const Guest&) = delete;

  // The next line that starts with prefix; every line read on the way is kept.
  std::optional<std::string> WaitFor(const std::string& prefix,
                                     std::chrono::milliseconds within = kGuestDeadline) {
    const auto deadline = SteadyClock::now() + within;
    while (const auto line =
               process_.ReadLine(std::chrono::milliseconds(std::max(MsUntil(deadline), 1)))) {
      lines_.push_back(*line);
      if (line->rfind(prefix, 0) == 0) return line;
      if (SteadyClock::now() >= deadline) break;
    }
    return std::nullopt;
  }
  // Reads what has come within about a millisecond; false once it has ended.
  bool Poll() {
    while (const auto line = process_.ReadLine(1ms)) lines_.push_back(*line);
    return !process_.Wait(0ms).has_value();
  }
  bool Say(const std::string& line) { return process_.WriteLine(line); }
  // Its exit status (the command's), once it has ended.
  std::optional<int> Wait(std::chrono::milliseconds within = kGuestDeadline) {
    const auto status = process_.Wait(within);
    while (const auto line = process_.ReadLine(0ms)) lines_.push_back(*line);
    return status;
  }

  // Pulls out the adapter whose far end farEnd drives; its writer is held
  // still meanwhile (corvane-usb-guest says why).
  template <typename FarEnd>
  void Unplug(const FarEnd& farEnd, const std::string& id = "usbser0") {
    Monitor({"unplug", "--qmp", qmp_, "--id", id, "--pty", farEnd.Pty(), "--writer",
             std::to_string(farEnd.Pid())});
  }
  void Plug(const std::string& serial) { Monitor({"plug", "--qmp", qmp_, "--serial", serial}); }
  // Another adapter beside the first: on a USB port of its own, its far end
  // on another terminal of this host.
  void PlugAnother(const std::string& id, const std::string& serial, const std::string& pty,
                   int port) {
    Monitor({"plug", "--qmp", qmp_, "--id", id, "--serial", serial, "--chardev", "c" + id, "--pty",
             pty, "--port", std::to_string(port)});
  }

  const std::vector<std::string>& Lines() const { return lines_; }
  bool Saw(const std::string& line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  double Seconds() const { return SecondsSince(started_); }
  // For a failure's message: all it printed and the guest's kernel log.
  std::string Story() {
    std::string story = "--- guest output\n";
    for (const std::string& line : lines_) story += line + "\n";
    story += process_.Errors() + "--- corvane-flash's stderr\n" + ReadFile(flashErrors_) +
             "--- the window's stderr\n" + ReadFile(windowErrors_) + "--- guest console\n" +
             ReadFile(console_);
    return story;
  }

 private:
  std::vector<std::string> Argv(const TempFolder& work, const std::string& pty,
                                const std::string& command, const std::string& serial) const {
    std::vector<std::string> argv{CORVANE_USB_GUEST, "run",
                                  "--pty",           pty,
                                  "--serial",        serial,
                                  "--qmp",           qmp_,
                                  "--work",          work.Path().string(),
                                  "--console",       console_,
                                  "--timeout",       "300",
                                  "--bin",           CORVANE_FLASH_PROGRAM,
                                  "--bin",           CORVANE_USB_PROBE};
#ifdef CORVANE_WINDOW_PROGRAM
    argv.insert(argv.end(), {"--bin", CORVANE_WINDOW_PROGRAM});
#endif
    argv.insert(argv.end(), {"--", command});
    return argv;
  }

  void Monitor(std::vector<std::string> args) {
    args.insert(args.begin(), CORVANE_USB_GUEST);
    ChildProcess monitor(args);
    const auto done = monitor.Finish(30s);
    ASSERT_EQ(done.exitCode, 0) << args[1] << ": " << done.err;
  }

  std::string qmp_;
  std::string console_;
  std::string flashErrors_;
  std::string windowErrors_;
  SteadyClock::time_point started_;
  ChildProcess process_;
  std::vector<std::string> lines_;
};

class UsbGuestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> programs{CORVANE_FLASH_PROGRAM, CORVANE_USB_PROBE};
#ifdef CORVANE_WINDOW_PROGRAM
    programs.push_back(CORVANE_WINDOW_PROGRAM);
#endif
    if (const auto reason = PrepareGuest(programs)) GTEST_SKIP() << "usb guest: " << *reason;
  }

  TempFolder work_;
};

// corvane-flash in the guest: the adapter by its kernel name. Its progress
// line (stderr is the guest's terminal) goes to a file, out of the lines read.
std::string Flash(const std::string& args) {
  return std::string("corvane-flash --port ") + kDevice + " " + args + " 2>>/work/flash.err";
}

// The window in the guest, driven through its driver on the guest's console
// line; its own warnings (fonts) go to a file.
std::string Window(const std::string& args) {
  return "env QT_QPA_PLATFORM=offscreen " +
         std::filesystem::path(CORVANE_WINDOW_PROGRAM).filename().string() + " " + args +
         " 2>/work/window.err";
}

// A run at the speed asked for: the image arrives whole, and the host's end
// of the adapter was at that speed for all of the transfer (QEMU sets the
// host terminal to what the guest's driver asks of the emulated chip).
class UsbWholeRunTest : public UsbGuestTest, public ::testing::WithParamInterface<int> {};

TEST_P(UsbWholeRunTest, ProgramsTheImageAtTheSpeedAsked) {
  const int baud = GetParam();
  const speed_t expected = baud == 115200 ? B115200 : B57600;
  const std::string image = RandomBytes(64 * 1024, static_cast<unsigned>(baud));
  WriteFile(work_ / "image.cry", image);
  HostTarget target(work_, {});
  // The test's own descriptor on the slave only reads its settings.
  const int slave = ::open(target.Pty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  Guest guest(work_, target.Pty(),
              Flash("--baud " + std::to_string(baud) + " program /work/image.cry"));
  std::set<speed_t> speeds;
  std::size_t samples = 0;
  const auto deadline = SteadyClock::now() + kGuestDeadline;
  while (guest.Poll() && SteadyClock::now() < deadline) {
    const std::size_t size = FileSize(target.OutputPath());
    termios settings{};
    if (size > 0 && size < image.size() && ::tcgetattr(slave, &settings) == 0) {
      speeds.insert(cfgetospeed(&settings));
      ++samples;
    }
  }
  ::close(slave);
  const auto status = guest.Wait(0ms);
  ASSERT_EQ(status, 0) << guest.Story();
  EXPECT_TRUE(target.Output() == Programmed(image))
      << "the target holds " << target.Output().size() << " bytes";
  ASSERT_GT(samples, 0u) << "the transfer was never seen under way";
  EXPECT_EQ(speeds, std::set<speed_t>{expected}) << samples << " samples";
  std::printf("usb: 64 KiB at %d baud through ftdi_sio, guest %.1f s, %zu speed samples\n", baud,
              guest.Seconds(), samples);
}

INSTANTIATE_TEST_SUITE_P(Speeds, UsbWholeRunTest, ::testing::Values(115200, 57600),
                         [](const auto& info) { return "Baud" + std::to_string(info.param); });

// A paced target makes a run last long enough to pull the adapter out in
// the middle of it; blocksBefore blocks have arrived by then.
constexpr std::size_t kBlocksBeforeUnplug = 50;
const std::vector<std::string> kPaced{"--baud", "115200"};

// Waits until the target holds at least blocks blocks.
bool TargetHolds(Guest& guest, const HostTarget& target, std::size_t blocks) {
  const auto deadline = SteadyClock::now() + kGuestDeadline;
  while (FileSize(target.OutputPath()) < blocks * 24) {
    if (!guest.Poll() || SteadyClock::now() >= deadline) return false;
  }
  return true;
}

// The CPU time after the unplug must stay well under the 5 s watched, as for
// a program that waits for a device it no longer has: a loop that took
// read() == 0 for "no data yet" uses all of them. The guest's clock charges
// the time its virtual CPU waited for the host to whatever ran in it then, so
// a quiet program's figure grows with the host's load: about 20 ms unloaded,
// 210 ms with seven guests on two cores, up to 580 ms for the window with
// every core busy and memory short. Half the watch keeps the two apart.
constexpr long long kSpinBoundMs = 2500;

void ExpectNoSpin(const std::string& cpuLine) {
  const auto ms = NumberAfter(cpuLine, "cpu-after-vanish-ms");
  ASSERT_TRUE(ms) << cpuLine;
  EXPECT_LT(*ms, kSpinBoundMs) << cpuLine;
  std::printf("usb: %s\n", cpuLine.c_str());
}

TEST_F(UsbGuestTest, FlashUnpluggedMidRunExitsAndRunsAgainOnceReplugged) {
  const std::string image = RandomBytes(64 * 1024, 1);
  const std::string again = RandomBytes(2400, 2);
  WriteFile(work_ / "image.cry", image);
  WriteFile(work_ / "again.cry", again);
  HostTarget target(work_, kPaced);
  Guest guest(work_, target.Pty(),
              std::string("corvane-usb-probe watch ") + kDevice + " 5 -- " +
                  Flash("program /work/image.cry") + "; corvane-usb-probe wait-device " + kDevice +
                  " 60 && " + Flash("program /work/again.cry"));
  ASSERT_TRUE(TargetHolds(guest, target, kBlocksBeforeUnplug)) << guest.Story();
  guest.Unplug(target);
  const auto unplugged = SteadyClock::now();  // QEMU has reported the device gone
  const auto exited = guest.WaitFor("probe: exit", 30s);
  const double seconds = SecondsSince(unplugged);
  ASSERT_TRUE(exited) << guest.Story();
  EXPECT_EQ(NumberAfter(*exited, "exit"), 5) << *exited;
  EXPECT_LT(seconds, 2.0) << "corvane-flash took that long to end";
  EXPECT_LT(NumberAfter(*exited, "after-vanish-ms").value_or(1 << 30), 2000) << *exited;
  EXPECT_TRUE(guest.Saw("  Device disconnected")) << guest.Story();
  EXPECT_LT(FileSize(target.OutputPath()), image.size()) << "the run was not cut short";
  std::printf("usb: corvane-flash ended %.2f s after the unplug: %s\n", seconds, exited->c_str());
  // The CPU line comes before the exit line; it was read on the way.
  const auto cpu = std::find_if(guest.Lines().begin(), guest.Lines().end(), [](const auto& l) {
    return l.rfind("probe: cpu-after-vanish-ms", 0) == 0;
  });
  ASSERT_NE(cpu, guest.Lines().end()) << guest.Story();
  ExpectNoSpin(*cpu);

  const std::size_t before = FileSize(target.OutputPath());
  guest.Plug("FT0001");
  ASSERT_EQ(guest.Wait(), 0) << guest.Story();
  const std::string output = target.Output();
  EXPECT_EQ(output.size(), before + Programmed(again).size());
  EXPECT_TRUE(output.size() >= Programmed(again).size() &&
              output.compare(output.size() - Programmed(again).size(), std::string::npos,
                             Programmed(again)) == 0)
      << "the second run's image is not what the target got last";
  std::printf("usb: unplug, replug and second run, guest %.1f s\n", guest.Seconds());
}

#ifdef CORVANE_WINDOW_PROGRAM
TEST_F(UsbGuestTest, WindowUnpluggedMidRunReportsItAndConnectsAgainOnceReplugged) {
  const std::string image = RandomBytes(64 * 1024, 3);
  WriteFile(work_ / "image.cry", image);
  HostTarget target(work_, kPaced);
  Guest guest(work_, target.Pty(),
              std::string("corvane-usb-probe watch ") + kDevice + " 5 -- " +
                  Window(std::string("--port ") + kDevice + " --image /work/image.cry"));
  const std::string opened = std::string("status: Port ") + kDevice + " open";
  ASSERT_TRUE(guest.WaitFor(opened)) << guest.Story();
  ASSERT_TRUE(guest.Say("click Locate"));
  ASSERT_TRUE(guest.WaitFor("status: Device in Loader Mode", 30s)) << guest.Story();
  ASSERT_TRUE(guest.Say("enabled BPicProgram"));
  ASSERT_TRUE(guest.WaitFor("enabled BPicProgram 1", 30s)) << guest.Story();
  ASSERT_TRUE(guest.Say("click BPicProgram"));
  ASSERT_TRUE(TargetHolds(guest, target, kBlocksBeforeUnplug)) << guest.Story();

  guest.Unplug(target);
  const auto unplugged = SteadyClock::now();
  // In this order, and the run's failure at once, not after the comms timeout
  // (ten sends 2 s apart).
  ASSERT_TRUE(guest.WaitFor("status: Comm Port Closed", 10s)) << guest.Story();
  ASSERT_TRUE(guest.WaitFor("status:   Device disconnected", 10s)) << guest.Story();
  const auto failed = guest.WaitFor("status: FAILED", 10s);
  const double seconds = SecondsSince(unplugged);
  ASSERT_TRUE(failed) << guest.Story();
  EXPECT_EQ(*failed, "status: FAILED - Comms Timeout Error");
  EXPECT_LT(seconds, 3.0) << "the run failed that long after the unplug";
  std::printf("usb: the window's run failed %.2f s after the unplug\n", seconds);
  const auto cpu = guest.WaitFor("probe: cpu-after-vanish-ms", 30s);
  ASSERT_TRUE(cpu) << guest.Story();
  ExpectNoSpin(*cpu);
  ASSERT_TRUE(guest.Say("text connect"));
  EXPECT_TRUE(guest.WaitFor("text connect", 10s) == "text connect Connect");

  guest.Plug("FT0001");
  ASSERT_TRUE(guest.WaitFor("probe: device back", 30s)) << guest.Story();
  ASSERT_TRUE(guest.Say("click connect"));
  ASSERT_TRUE(guest.WaitFor(opened, 30s)) << guest.Story();
  ASSERT_TRUE(guest.Say("click Locate"));
  ASSERT_TRUE(guest.WaitFor("status: Device in Loader Mode", 30s)) << guest.Story();
  std::printf("usb: the window connected and captured again after the replug, guest %.1f s\n",
              guest.Seconds());
}
#endif

// The adapter by the name the guest's udev gave it, for corvane-flash ports
// at boot and after a hot-plug, and in the window's Comms Port list.
TEST_F(UsbGuestTest, PortsListTheNameUdevMade) {
  HostTarget target(work_, {});
  std::string command =
      "corvane-flash ports; echo 'probe: listed'; corvane-usb-probe wait-device " +
      ByIdName("CV43") + " 60 && corvane-flash ports && echo 'probe: listed'";
#ifdef CORVANE_WINDOW_PROGRAM
  command += " && " + Window(std::string("--port ") + kDevice);
#endif
  Guest guest(work_, target.Pty(), command, "CV42");
  ASSERT_TRUE(guest.WaitFor("probe: listed")) << guest.Story();
  EXPECT_TRUE(guest.Saw(ByIdName("CV42"))) << guest.Story();
  EXPECT_FALSE(guest.Saw(kDevice)) << "the device is listed beside its link";

  // Another adapter, hot-plugged: udev's link follows.
  guest.Unplug(target);
  guest.Plug("CV43");
  const std::size_t seen = guest.Lines().size();
  ASSERT_TRUE(guest.WaitFor("probe: listed", 60s)) << guest.Story();
  const std::vector<std::string> after(guest.Lines().begin() + static_cast<long>(seen),
                                       guest.Lines().end());
  EXPECT_NE(std::find(after.begin(), after.end(), ByIdName("CV43")), after.end()) << guest.Story();
  EXPECT_EQ(std::find(after.begin(), after.end(), ByIdName("CV42")), after.end()) << guest.Story();
#ifdef CORVANE_WINDOW_PROGRAM
  ASSERT_TRUE(guest.WaitFor(std::string("status: Port ") + kDevice + " open")) << guest.Story();
  ASSERT_TRUE(guest.Say("items CCommPort"));
  const auto items = guest.WaitFor("items CCommPort", 30s);
  ASSERT_TRUE(items) << guest.Story();
  EXPECT_NE(items->find("\tCOM 16\t" + ByIdName("CV43") + "\t"), std::string::npos) << *items;
  EXPECT_EQ(items->find("CV42"), std::string::npos) << *items;
#endif
  std::printf("usb: by-id names at boot and after a hot-plug, guest %.1f s\n", guest.Seconds());
}

// The low-latency request reaches ftdi_sio while the port is open, and the
// driver's flag is as it was once the port is closed (it outlives the open).
TEST_F(UsbGuestTest, LowLatencyWhileOpenAndFlagsRestoredAtClose) {
  WriteFile(work_ / "image.cry", RandomBytes(9600, 4));
  HostTarget target(work_, {});
  const std::string run = " -- " + Flash("program /work/image.cry");
  Guest guest(work_, target.Pty(),
              std::string("corvane-usb-probe low-latency ") + kDevice + " 0" + run +
                  "; corvane-usb-probe low-latency " + kDevice + " 1" + run);
  struct Case {
    const char* found;
    const char* expected;
  };
  for (const Case& c : {Case{"off", "probe: low-latency before 0 during 1 after 0"},
                        Case{"on", "probe: low-latency before 1 during 1 after 1"}}) {
    SCOPED_TRACE(std::string("flag ") + c.found + " before the open");
    const auto flags = guest.WaitFor("probe: low-latency");
    ASSERT_TRUE(flags) << guest.Story();
    EXPECT_EQ(*flags, c.expected);
    EXPECT_TRUE(guest.WaitFor("probe: exit", 30s) == "probe: exit 0") << guest.Story();
  }
  EXPECT_EQ(guest.Wait(), 0) << guest.Story();
  std::printf("usb: low latency while open, flags restored at close, guest %.1f s\n",
              guest.Seconds());
}

// The production line's station on /dev/serial/by-id: one adapter
// programmed, a second one hot-plugged (another serial) and programmed, one
// unplugged and plugged again and programmed again, one JSON line each.
TEST_F(UsbGuestTest, StationProgramsEachAdapterPluggedIn) {
  const std::string image = RandomBytes(2400, 5);
  WriteFile(work_ / "image.cry", image);
  HostTarget first(work_, {});
  TempFolder secondWork;
  HostTarget second(secondWork, {});
  // SIGTERM, not SIGINT: the shell's background job ignores SIGINT.
  Guest guest(work_, first.Pty(),
              "corvane-flash --json station /work/image.cry 2>>/work/flash.err & station=$!; "
              "read _; kill -TERM $station; wait $station; echo \"probe: exit $?\"");
  // A record of a board: the JSON line that names its adapter.
  const auto record = [&](const std::string& serial) -> std::string {
    const auto line = guest.WaitFor("{\"time\": ");
    if (!line) return "no record; " + guest.Story();
    const std::string port = "\"port\": \"" + ByIdName(serial) + "\"";
    if (line->find(port) == std::string::npos) return "not " + serial + ": " + *line;
    if (line->find("\"outcome\": \"complete\"") == std::string::npos) return "failed: " + *line;
    return "";
  };

  EXPECT_EQ(record("FT0001"), "");
  guest.PlugAnother("usbser1", "FT0002", second.Pty(), 2);
  EXPECT_EQ(record("FT0002"), "");
  // The first adapter out and in again: a new board, programmed again.
  guest.Unplug(first, "usbser0");
  guest.Plug("FT0001");
  EXPECT_EQ(record("FT0001"), "");

  ASSERT_TRUE(guest.Say("stop"));
  const auto exited = guest.WaitFor("probe: exit", 30s);
  ASSERT_TRUE(exited) << guest.Story();
  EXPECT_EQ(*exited, "probe: exit 0") << guest.Story();
  EXPECT_EQ(std::count_if(guest.Lines().begin(), guest.Lines().end(),
                          [](const std::string& l) { return l.rfind("{\"time\": ", 0) == 0; }),
            3)
      << guest.Story();
  EXPECT_NE(ReadFile(work_ / "flash.err").find("\n3 complete, 0 failed\n"), std::string::npos)
      << guest.Story();
  EXPECT_TRUE(first.Output() == Programmed(image) + Programmed(image))
      << "the first adapter's far end holds " << first.Output().size() << " bytes";
  EXPECT_TRUE(second.Output() == Programmed(image))
      << "the second adapter's far end holds " << second.Output().size() << " bytes";
  std::printf("usb: station, three boards on two adapters, guest %.1f s\n", guest.Seconds());
}

// The adapter pulled out again and again while bytes pour both ways: each
// time the guest's driver sees it go (its reader and writer end, the node
// goes) and come back, and QEMU lives through every unplug.
TEST_F(UsbGuestTest, PulledOutWhileBytesPourBothWays) {
  constexpr int kUnplugs = 5;
  FloodingFarEnd farEnd;
  const std::string device(kDevice);
  Guest guest(work_, farEnd.Pty(),
              "i=0; while [ $i -lt " + std::to_string(kUnplugs) +
                  " ]; do i=$((i + 1)); "
                  "corvane-usb-probe wait-device " +
                  device +
                  " 60 || exit 3; "
                  "stty -F " +
                  device +
                  " raw -echo || exit 4; "
                  "head -c 4096 " +
                  device +
                  " >/dev/null || exit 5; "
                  "cat " +
                  device +
                  " >/dev/null & reader=$!; "
                  "echo \"probe: pouring $i\"; "
                  "cat /dev/zero >" +
                  device +
                  " 2>/dev/null; wait $reader; "
                  "echo \"probe: pulled out $i\"; "
                  "while [ -e " +
                  device + " ]; do usleep 10000; done; done");
  for (int i = 1; i <= kUnplugs; ++i) {
    SCOPED_TRACE("unplug " + std::to_string(i));
    ASSERT_TRUE(guest.WaitFor("probe: pouring " + std::to_string(i))) << guest.Story();
    guest.Unplug(farEnd);
    ASSERT_TRUE(guest.WaitFor("probe: pulled out " + std::to_string(i), 30s)) << guest.Story();
    if (i < kUnplugs) guest.Plug("FT0001");
  }
  EXPECT_EQ(guest.Wait(), 0) << guest.Story();
  std::printf("usb: %d unplugs while bytes poured both ways, guest %.1f s\n", kUnplugs,
              guest.Seconds());
}

}  // namespace
}  // namespace corvane::testing
