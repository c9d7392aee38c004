// Measures the real program: the window TForm1 on Qt's offscreen platform,
// driven through its widgets, with the real SerialPort and the simulated
// target on a pseudo-terminal linked as "COM 1" (the timers: a window program
// of its own, worked through the tests' driver, behind a wire tap). Each
// figure is taken in a process of its own, so peak memory belongs to that
// figure alone; the rows with accessibility on run on xcb, in an
// accessibility session.
//
//   corvane-bench-run table [--quick] [--baseline-run PATH --baseline-target PATH]
//                                       every figure, as one table, beside a baseline's
//   corvane-bench-run <figure> ...      one figure, as "key value" lines

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/hex.h"
#include "protocol/outgoing_records.h"
#include "protocol/response_records.h"
#include "tests/support/child_process.h"
#include "tests/tools/record_builder.h"
#include "tests/tools/target_process.h"
#include "window/tform1.h"
#include "wire_limit.h"
#include "wire_tap.h"

extern char** environ;

namespace corvane::bench {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using Results = std::map<std::string, double>;

std::int64_t MonotonicNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory of this process, from the kernel's own record.
double PeakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

std::string Option(const Args& args, const std::string& name, const std::string& fallback = {}) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return fallback;
}

void Emit(const std::string& key, double value) { std::printf("%s %.6g\n", key.c_str(), value); }

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

class Folder {
 public:
  explicit Folder(const std::string& tag) {
    path_ = std::filesystem::temp_directory_path() /
            ("corvane-bench-" + tag + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

std::string WriteImage(const std::string& path, std::size_t size) {
  std::mt19937 random(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The program's window, its "COM 1" being devices/ttyS0.
class Program {
 public:
  explicit Program(const std::string& deviceFolder, std::string imagePath = {}) {
    TForm1::Setup setup;
    setup.port = std::make_unique<SerialPort>(deviceFolder);
    setup.openDialog = [imagePath] { return std::optional<std::string>(imagePath); };
    form = std::make_unique<TForm1>(std::move(setup));
    form->show();
  }

  template <typename W>
  W* Find(const char* name) const {
    return form->findChild<W*>(QString::fromLatin1(name));
  }
  // The window shows what a click did a frame later at most; a tool that
  // clicks again at once lets it show that first (Program PIC enabled by File).
  void Click(const char* name) const {
    Find<QPushButton>(name)->click();
    form->Settle();
  }
  QPlainTextEdit* Memo() const { return Find<QPlainTextEdit>("Memo1"); }
  std::string LastStatus() const { return Memo()->document()->lastBlock().text().toStdString(); }
  bool StatusHas(const std::string& text) const {
    return Memo()->toPlainText().contains(QString::fromStdString(text));
  }

  // Runs the event loop until a status-log change makes done() true (once is
  // enough: later lines may follow in the same handler), or the time is up.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
    if (done()) return true;
    bool hit = false;
    QEventLoop loop;
    const auto watch = QObject::connect(Memo(), &QPlainTextEdit::textChanged, &loop, [&] {
      if (!hit && done()) {
        hit = true;
        loop.quit();
      }
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(watch);
    return hit || done();
  }
  static void RunFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
  }

  // Says why a figure could not be taken, with the status log, and gives the exit status.
  int Fail(const char* what) const {
    std::fprintf(stderr, "corvane-bench-run: %s; status log:\n%s\n", what,
                 Memo()->toPlainText().toStdString().c_str());
    return 1;
  }

  // Runs the event loop until the window reports how the run ended, or the
  // time is up.
  std::optional<RunOutcome> RunUntilEnded(std::chrono::milliseconds limit) const {
    std::optional<RunOutcome> outcome;
    QEventLoop loop;
    form->Surface().SetRunEndedHook([&](RunOutcome ended) {
      outcome = ended;
      loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    form->Surface().SetRunEndedHook({});
    return outcome;
  }

  bool Capture() const {
    Click("Locate");
    return RunUntil([&] { return StatusHas("Device in Loader Mode"); }, 10s);
  }

  std::unique_ptr<TForm1> form;
};

// The simulated target, linked into the device folder as ttyS0.
struct Target {
  explicit Target(std::unique_ptr<testing::TargetProcess> started) : process(std::move(started)) {}
  Target(const Folder& devices, Args extra) {
    Args args = {"--link", devices / "ttyS0"};
    args.insert(args.end(), extra.begin(), extra.end());
    process = std::make_unique<testing::TargetProcess>(args);
    if (!process->Started()) {
      std::fprintf(stderr, "corvane-bench-run: the target did not start: %s\n",
                   process->err.c_str());
      std::exit(1);
    }
  }
  std::unique_ptr<testing::TargetProcess> process;
};

// A programming run of one image; with --tap the turnaround per block too.
int ProgramFigure(const Args& args) {
  const std::size_t size = std::stoul(Option(args, "--image-size", "65536"));
  const std::string baud = Option(args, "--baud");
  const bool tap = std::find(args.begin(), args.end(), "--tap") != args.end();
  Folder dir("program");
  Folder devices("devices");
  const std::string image = WriteImage(dir / "image.cry", size);
  Args targetArgs;
  if (!baud.empty()) targetArgs = {"--baud", baud};
  std::unique_ptr<Target> target;
  std::unique_ptr<WireTap> wire;
  if (tap) {
    auto process = std::make_unique<testing::TargetProcess>(targetArgs);
    if (!process->Started()) return 1;
    wire = std::make_unique<WireTap>(process->SlavePath());
    if (!wire->Ready()) return 1;
    std::filesystem::create_symlink(wire->Path(), devices / "ttyS0");
    target = std::make_unique<Target>(std::move(process));
  } else {
    target = std::make_unique<Target>(devices, targetArgs);
  }

  Program program(devices.Path(), image);
  if (!program.StatusHas("Port COM 1 open")) return program.Fail("the port did not open");
  if (!program.Capture()) return program.Fail("the target was not captured");
  program.Click("BPicSource");
  const auto start = MonotonicNs();
  program.Click("BPicProgram");
  const std::optional<RunOutcome> outcome = program.RunUntilEnded(30min);
  const double seconds = static_cast<double>(MonotonicNs() - start) / 1e9;
  if (!outcome) return program.Fail("the run did not end");
  if (*outcome != RunOutcome::Complete) return program.Fail("the run did not complete");
  const double blocks = static_cast<double>((size + kBlockSize - 1) / kBlockSize);
  Emit("blocks", blocks);
  Emit("seconds", seconds);
  Emit("blocks_per_second", blocks / seconds);
  Emit("peak_mib", PeakMemoryMiB());
  if (!baud.empty()) {
    const double limit = blocks * kWireBitsPerBlock / std::stod(baud);
    Emit("wire_limit_seconds", limit);
    Emit("ratio", seconds / limit);
  }
  if (wire) {
    std::vector<double> us;
    for (const auto t : wire->Turnarounds()) us.push_back(static_cast<double>(t.count()) / 1e3);
    Emit("turnarounds", static_cast<double>(us.size()));
    Emit("turnaround_median_us", Percentile(us, 0.5));
    Emit("turnaround_p99_us", Percentile(us, 0.99));
  }
  return 0;
}

// Response lines pushed into the pseudo-terminal as fast as it takes them,
// while a timer on the window thread checks that the window keeps its pace.
int FloodFigure(const Args& args) {
  const long lines = std::stol(Option(args, "--lines", "1000000"));
  Folder devices("devices");
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return 1;
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  std::filesystem::create_symlink(name, devices / "ttyS0");
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

  Program program(devices.Path());
  if (!program.StatusHas("Port COM 1 open")) return program.Fail("the port did not open");

  // A well-formed answer to a record never sent: each one is logged raw and rejected.
  const std::string line = BuildResponseRecord("1234", 1, 3, 0x4000) + "\r\n";
  const std::string endMark = "#END";
  std::atomic<bool> stop{false};
  const auto start = MonotonicNs();
  // Writes everything, waiting while the terminal is full.
  const auto put = [&](const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && !stop) {
      const ssize_t w = ::write(master, bytes.data() + done, bytes.size() - done);
      if (w > 0) {
        done += static_cast<std::size_t>(w);
      } else {
        pollfd p{master, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
    }
  };
  std::thread writer([&] {
    std::string chunk;
    for (int i = 0; i < 1000; ++i) chunk += line;
    for (long left = lines; left > 0 && !stop; left -= 1000) {
      const long n = std::min<long>(left, 1000);
      put(n == 1000 ? chunk : chunk.substr(0, static_cast<std::size_t>(n) * line.size()));
    }
    put(endMark + "\r\n");
  });

  // The window's pace: a 10 ms timer, and how late each tick comes.
  std::vector<double> lateMs;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  auto last = MonotonicNs();
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const auto now = MonotonicNs();
    lateMs.push_back(std::max(0.0, static_cast<double>(now - last) / 1e6 - 10.0));
    last = now;
  });
  tick.start(10);
  const std::string endLine = "Invalid Record Received ->" + endMark;
  const bool done =
      program.RunUntil([&] { return program.LastStatus() == endLine; },
                       std::chrono::seconds(std::stol(Option(args, "--limit-s", "1800"))));
  const double seconds = static_cast<double>(MonotonicNs() - start) / 1e9;
  tick.stop();
  stop = true;
  writer.join();
  if (!done) return program.Fail("the end of the flood was not seen");
  Emit("lines", static_cast<double>(lines));
  Emit("seconds", seconds);
  Emit("lines_per_second", static_cast<double>(lines) / seconds);
  Emit("peak_mib", PeakMemoryMiB());
  Emit("timer_late_p99_ms", Percentile(lateMs, 0.99));
  Emit("timer_late_max_ms", Percentile(lateMs, 1.0));
  program.form->close();
  ::close(master);
  ::close(slave);
  return 0;
}

// The supervision timer as the target sees it: each interval from the moment
// the record that armed it left the program. The window runs as a program of
// its own, worked through the tests' driver on its stdin and stdout, so that
// any build's window can be measured: --program PATH, --program-env NAME=VALUE
// (what switches an older build's driver on), --target PATH, --runs N (of the
// 20 s erase watchdog).
class DrivenWindow {
 public:
  DrivenWindow(const Args& args, const Args& targetArgs, const std::string& image)
      : target_(targetArgs, Option(args, "--target", CORVANE_TARGET_PATH)) {
    if (!target_.Started()) return;
    tap_ = std::make_unique<WireTap>(target_.SlavePath());
    if (!tap_->Ready()) return;
    testing::ChildEnvironment env{{"QT_QPA_PLATFORM", "offscreen"}};
    const std::string extra = Option(args, "--program-env");
    if (const auto eq = extra.find('='); eq != std::string::npos) {
      env[extra.substr(0, eq)] = extra.substr(eq + 1);
    }
    Args argv = {Option(args, "--program"), "--port", tap_->Path()};
    if (!image.empty()) argv.insert(argv.end(), {"--image", image});
    window_ = std::make_unique<testing::ChildProcess>(argv, env);
    ready_ = WaitFor("status: Port " + tap_->Path() + " open", 20s).has_value();
  }
  ~DrivenWindow() {
    if (window_) window_->Kill();
  }

  bool Ready() const { return ready_; }
  bool Click(const std::string& name) {
    return window_->WriteLine("click " + name) && WaitFor("ok", 20s).has_value();
  }
  // Reads the window's lines until this one: when it came, or nothing by the limit.
  std::optional<Clock::time_point> WaitFor(const std::string& line,
                                           std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      const auto next = window_->ReadLine(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
      if (!next) return std::nullopt;
      if (*next == line) return Clock::now();
    }
    return std::nullopt;
  }
  std::vector<WireTap::Sent> Records() const { return tap_->Records(); }
  // Waits until the program has sent count records that match.
  bool WaitForRecords(const std::function<bool(const std::string&)>& match, std::size_t count,
                      std::chrono::milliseconds limit) const {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      std::size_t n = 0;
      for (const auto& r : Records()) n += match(r.record) ? 1 : 0;
      if (n >= count) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  testing::TargetProcess target_;
  std::unique_ptr<WireTap> tap_;
  std::unique_ptr<testing::ChildProcess> window_;
  bool ready_ = false;
};

// A command record's code: ":SSSS01CC..." gives CC.
bool IsCommand(const std::string& record, int code) {
  return record.size() >= 9 && record[0] == ':' && HexToInt(record.substr(7, 2)) == code;
}

void EmitSpread(const std::string& key, const std::vector<double>& ms) {
  Emit(key + "_n", static_cast<double>(ms.size()));
  if (ms.empty()) return;
  Emit(key + "_min_ms", Percentile(ms, 0.0));
  Emit(key + "_median_ms", Percentile(ms, 0.5));
  Emit(key + "_max_ms", Percentile(ms, 1.0));
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int TimersFigure(const Args& args) {
  const int runs = std::stoi(Option(args, "--runs", "3"));
  Folder dir("timers");
  const std::string image = WriteImage(dir / "image.cry", kBlockSize * 6);

  // Capture requests to a target that never answers.
  std::vector<double> capture;
  {
    DrivenWindow w(args, {"--silent-every", "1"}, {});
    if (!w.Ready() || !w.Click("Locate")) return 1;
    const auto isCapture = [](const std::string& r) { return IsCommand(r, kCmdCapture); };
    if (!w.WaitForRecords(isCapture, 21, 30s)) return 1;
    w.Click("BStopCapture");
    std::optional<Clock::time_point> last;
    for (const auto& r : w.Records()) {
      if (!isCapture(r.record)) continue;
      if (last) capture.push_back(Ms(r.at - *last));
      last = r.at;
    }
  }
  // Every second answer withheld: each block goes out again after a silence.
  std::vector<double> retransmit;
  {
    DrivenWindow w(args, {"--silent-every", "2"}, image);
    if (!w.Ready() || !w.Click("Locate")) return 1;
    if (!w.WaitFor("status: Device in Loader Mode", 20s) || !w.Click("BPicProgram")) return 1;
    if (!w.WaitFor("status: Programming Complete", 60s)) return 1;
    const auto records = w.Records();
    for (std::size_t i = 1; i < records.size(); ++i) {
      if (records[i].record.front() == '*' && records[i].record == records[i - 1].record) {
        retransmit.push_back(Ms(records[i].at - records[i - 1].at));
      }
    }
  }
  // An erase the target never answers, from its record to the watchdog's line.
  std::vector<double> watchdog;
  for (int run = 0; run < runs; ++run) {
    DrivenWindow w(args, {"--silent", "2"}, {});
    if (!w.Ready() || !w.Click("Locate")) return 1;
    if (!w.WaitFor("status: Device in Loader Mode", 20s) || !w.Click("BErase")) return 1;
    const auto fired = w.WaitFor("status: ERROR - No response to ERASE command", 40s);
    if (!fired) return 1;
    for (const auto& r : w.Records()) {
      if (IsCommand(r.record, kCmdEraseAll)) watchdog.push_back(Ms(*fired - r.at));
    }
  }
  EmitSpread("capture", capture);
  EmitSpread("retransmit", retransmit);
  EmitSpread("watchdog", watchdog);
  return 0;
}

// The simulated target's own pacing, without the program: a host that sends
// each data record the moment the answer to the last one is in. On a truly
// paced line its total is the wire limit; what it takes beyond is the
// target's (and the pseudo-terminal's) overhead. --target runs another
// build's corvane-target.
int IdealHostFigure(const Args& args) {
  const std::string baud = Option(args, "--baud", "115200");
  const int blocks = std::stoi(Option(args, "--blocks", "500"));
  const bool paced = std::stod(baud) > 0;
  testing::TargetProcess target(paced ? Args{"--baud", baud} : Args{},
                                Option(args, "--target", CORVANE_TARGET_PATH));
  if (!target.Started()) return 1;
  const int fd = ::open(target.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 1;
  termios raw{};
  ::tcgetattr(fd, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(fd, TCSANOW, &raw);
  std::string pending;
  // Sends one record and waits for the line that answers it.
  const auto exchange = [&](const std::string& record) {
    if (::write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
      return false;
    }
    for (;;) {
      const auto nl = pending.find('\n');
      if (nl != std::string::npos) {
        pending.erase(0, nl + 1);
        return true;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10'000) <= 0) return false;
      char buffer[256];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return false;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
  };
  std::uint16_t sequence = 1;
  if (!exchange(testing::CommandRecord(sequence++, kCmdCapture))) return 1;
  std::vector<std::string> records;
  for (int i = 0; i < blocks; ++i) {
    records.push_back(testing::DataRecord(sequence++, testing::PatternBlock(i)));
  }
  const auto start = MonotonicNs();
  for (const std::string& record : records) {
    if (!exchange(record)) return 1;
  }
  const double seconds = static_cast<double>(MonotonicNs() - start) / 1e9;
  ::close(fd);
  Emit("blocks", blocks);
  Emit("seconds", seconds);
  Emit("us_per_block", seconds * 1e6 / blocks);
  if (paced) {
    const double limit = blocks * kWireBitsPerBlock / std::stod(baud);
    Emit("wire_limit_seconds", limit);
    Emit("ratio", seconds / limit);
  }
  return 0;
}

// CPU time while idle with the target attached, while disconnected, and after
// the device vanished with the port still open.
int CpuFigure(const Args& args) {
  const auto span = std::chrono::milliseconds(std::stol(Option(args, "--ms", "10000")));
  Folder devices("devices");
  Target target(devices, {});
  Program program(devices.Path());
  if (!program.StatusHas("Port COM 1 open")) return program.Fail("the port did not open");
  if (!program.Capture()) return program.Fail("the target was not captured");
  const auto measure = [&](const char* key) {
    const double before = CpuSeconds();
    Program::RunFor(span);
    Emit(key, (CpuSeconds() - before) * 1e3);
  };
  measure("idle_cpu_ms");
  program.Click("connect");  // Disconnect
  if (!program.StatusHas("Comm Port Closed")) return 1;
  measure("disconnected_cpu_ms");
  program.Click("connect");  // Connect again
  target.process->Stop(SIGKILL);
  measure("vanished_cpu_ms");
  Emit("span_ms", static_cast<double>(span.count()));
  return 0;
}

// Child for the start-up figure: the time at which the window has been shown
// and the event loop has run once with it.
int StartupChild(const Args& args) {
  Folder devices("devices");
  (void)args;
  Program program(devices.Path());
  QTimer::singleShot(0, [] {
    std::printf("shown %lld\n", static_cast<long long>(MonotonicNs()));
    std::fflush(stdout);
    QApplication::quit();
  });
  return QApplication::exec();
}

// Child for the shutdown figure: closes the window during a programming run.
int CloseChild(const Args& args) {
  Program program(Option(args, "--devices"), Option(args, "--image"));
  if (!program.StatusHas("Port COM 1 open")) return program.Fail("the port did not open");
  if (!program.Capture()) return program.Fail("the target was not captured");
  program.Click("BPicSource");
  program.Click("BPicProgram");
  Program::RunFor(500ms);
  {
    // The engine's state, read while it is held between two steps.
    const std::shared_ptr<void> held = program.form->HoldEngine();
    if (!held || !program.form->Control().ImageOpen()) return 1;
  }
  // Closed from within the event loop, as the operator would.
  QTimer::singleShot(0, [&] {
    std::printf("closing %lld\n", static_cast<long long>(MonotonicNs()));
    std::fflush(stdout);
    program.form->close();
  });
  return QApplication::exec();
}

// Runs this program again with args; its stdout, exit status and end time.
struct ChildRun {
  int status = -1;
  std::string out;
  std::int64_t startNs = 0;
  std::int64_t endNs = 0;
};

// A build whose figures are taken: this one, or the baseline's programs.
struct Build {
  std::string run;        // its corvane-bench-run
  std::string target;     // its corvane-target
  std::string window;     // its window with the tests' driver
  std::string windowEnv;  // NAME=VALUE that switches that driver on, if one is needed
};

// Runs program with args; its stdout, exit status and end time.
ChildRun RunChild(const std::string& program, const Args& args) {
  ChildRun run;
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = -1;
  run.startNs = MonotonicNs();
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFd[1]);
  if (rc != 0) {
    ::close(pipeFd[0]);
    return run;
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFd[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) run.out.append(buffer, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(pipeFd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.endNs = MonotonicNs();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

Results Parse(const std::string& out) {
  Results results;
  std::istringstream in(out);
  std::string key;
  double value;
  while (in >> key >> value) results[key] = value;
  return results;
}

Results Figure(const std::string& program, const Args& args) {
  std::fprintf(stderr, "corvane-bench-run: %s", program.c_str());
  for (const auto& a : args) std::fprintf(stderr, " %s", a.c_str());
  std::fprintf(stderr, "\n");
  const ChildRun run = RunChild(program, args);
  if (run.status != 0) {
    std::fprintf(stderr, "corvane-bench-run: %s failed (%d)\n", args[0].c_str(), run.status);
    return {};
  }
  return Parse(run.out);
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

std::string Self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Start-up and close times, each the median of a few runs.
Results StartAndClose(const Build& build, int repeats) {
  std::vector<double> startups;
  for (int i = 0; i < repeats; ++i) {
    const ChildRun run = RunChild(build.run, {"startup-child"});
    const Results r = Parse(run.out);
    if (run.status == 0 && r.count("shown")) {
      startups.push_back(
          static_cast<double>(static_cast<std::int64_t>(r.at("shown")) - run.startNs) / 1e6);
    }
  }
  std::vector<double> closes;
  {
    Folder dir("close");
    Folder devices("devices");
    const std::string path = WriteImage(dir / "image.cry", 65536);
    for (int i = 0; i < repeats; ++i) {
      Target target(std::make_unique<testing::TargetProcess>(
          Args{"--link", devices / "ttyS0", "--baud", "115200"}, build.target));
      if (!target.process->Started()) continue;
      const ChildRun run =
          RunChild(build.run, {"close-child", "--devices", devices.Path(), "--image", path});
      const Results r = Parse(run.out);
      if (run.status == 0 && r.count("closing")) {
        closes.push_back(
            static_cast<double>(run.endNs - static_cast<std::int64_t>(r.at("closing"))) / 1e6);
      }
      target.process->Stop();
    }
  }
  Results results;
  if (!startups.empty()) results["startup_ms"] = Median(startups);
  if (!closes.empty()) results["close_ms"] = Median(closes);
  return results;
}

// Every figure of one build. The figures of both builds are taken in turn,
// figure by figure, so that both see the same load on the machine.
struct Sizes {
  std::string image;
  std::string big;
  std::string floodLines;
  std::string bigFloodLines;
  std::string cpuMs;
  std::string slowBlocks;
  std::string fastBlocks;
  int repeats;
  int timerRuns;  // of the 20 s erase watchdog
};

using Taken = std::map<std::string, Results>;

// The figures' processes run on the offscreen platform with accessibility
// off, as the window has always been measured here; those of the rows with
// accessibility on run on the xcb platform with it on, on the display and
// buses of tests/window/tools/corvane-a11y-session, when the table runs within one.
bool InAccessibilitySession() {
  return std::getenv("CORVANE_A11Y_BUS_ADDRESS") != nullptr && std::getenv("DISPLAY") != nullptr;
}
void AccessibilityOff() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
}
void AccessibilityOn() {
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
}

// The four figures with accessibility on, for each build in turn, round by
// round; each key's median over the rounds.
constexpr int kAccessibleRounds = 3;

void TakeAccessibleFigures(const std::vector<const Build*>& builds, const Sizes& z,
                           std::vector<Taken>& taken) {
  const std::vector<std::pair<std::string, Args>> figures = {
      {"a11yTapped", {"program", "--image-size", z.image, "--tap"}},
      {"a11ySlow", {"program", "--image-size", z.image, "--baud", "115200"}},
      {"a11yFast", {"program", "--image-size", z.image, "--baud", "1000000"}},
      {"a11yFlood", {"flood", "--lines", z.floodLines}},
  };
  AccessibilityOn();
  std::vector<std::map<std::string, std::map<std::string, std::vector<double>>>> rounds(
      builds.size());
  for (int round = 0; round < kAccessibleRounds; ++round) {
    for (const auto& [name, args] : figures) {
      for (std::size_t i = 0; i < builds.size(); ++i) {
        for (const auto& [key, value] : Figure(builds[i]->run, args)) {
          rounds[i][name][key].push_back(value);
        }
      }
    }
  }
  AccessibilityOff();
  for (std::size_t i = 0; i < builds.size(); ++i) {
    for (const auto& [name, keys] : rounds[i]) {
      for (const auto& [key, values] : keys) taken[i][name][key] = Median(values);
    }
  }
}

void TakeFigures(const std::vector<const Build*>& builds, const Sizes& z,
                 std::vector<Taken>& taken) {
  const auto each = [&](const std::string& name, const auto& figure) {
    for (std::size_t i = 0; i < builds.size(); ++i) taken[i][name] = figure(*builds[i]);
  };
  const auto program = [&](const std::string& name, const Args& args) {
    each(name, [&](const Build& b) { return Figure(b.run, args); });
  };
  program("direct", {"program", "--image-size", z.image});
  program("tapped", {"program", "--image-size", z.image, "--tap"});
  program("slow", {"program", "--image-size", z.image, "--baud", "115200"});
  program("fast", {"program", "--image-size", z.image, "--baud", "1000000"});
  program("fastTapped", {"program", "--image-size", z.image, "--baud", "1000000", "--tap"});
  // The ideal host is this build's, against each build's target.
  each("idealSlow", [&](const Build& b) {
    return Figure(
        Self(), {"ideal-host", "--baud", "115200", "--blocks", z.slowBlocks, "--target", b.target});
  });
  each("idealFast", [&](const Build& b) {
    return Figure(Self(), {"ideal-host", "--baud", "1000000", "--blocks", z.fastBlocks, "--target",
                           b.target});
  });
  each("idealUnpaced", [&](const Build& b) {
    return Figure(Self(),
                  {"ideal-host", "--baud", "0", "--blocks", z.fastBlocks, "--target", b.target});
  });
  program("flood", {"flood", "--lines", z.floodLines});
  program("floodSmall", {"flood", "--lines", "1000"});
  program("small", {"program", "--image-size", "1024"});
  program("large", {"program", "--image-size", z.big});
  program("cpu", {"cpu", "--ms", z.cpuMs});
  each("times", [&](const Build& b) { return StartAndClose(b, z.repeats); });
  // This build's bench drives each build's window from outside.
  each("timers", [&](const Build& b) {
    return Figure(Self(), {"timers", "--program", b.window, "--program-env", b.windowEnv,
                           "--target", b.target, "--runs", std::to_string(z.timerRuns)});
  });
  // Only this build's flood is long: a window that paints each line would
  // take many minutes over it.
  taken.back()["floodBig"] = Figure(builds.back()->run, {"flood", "--lines", z.bigFloodLines});
  if (InAccessibilitySession()) TakeAccessibleFigures(builds, z, taken);
}

int Table(const Args& args) {
  const bool quick = std::find(args.begin(), args.end(), "--quick") != args.end();
  const Sizes z =
      quick ? Sizes{"16384", "1048576", "20000", "200000", "2000", "200", "500", 3, 1}
            : Sizes{"65536", "16777216", "100000", "1000000", "10000", "500", "2000", 5, 3};
  const Build now{Self(), CORVANE_TARGET_PATH, CORVANE_TEST_WINDOW_PATH, ""};
  std::optional<Build> baseline;
  if (!Option(args, "--baseline-run").empty()) {
    baseline = Build{Option(args, "--baseline-run"), Option(args, "--baseline-target"),
                     Option(args, "--baseline-window"), Option(args, "--baseline-window-env")};
  }
  std::vector<const Build*> builds;
  if (baseline) builds.push_back(&*baseline);
  builds.push_back(&now);
  std::vector<Taken> taken(builds.size());
  AccessibilityOff();
  TakeFigures(builds, z, taken);

  const auto get = [](const Taken& t, const std::string& figure, const char* key) {
    const auto f = t.find(figure);
    if (f == t.end()) return -1.0;
    const auto it = f->second.find(key);
    return it == f->second.end() ? -1.0 : it->second;
  };
  const auto fmt = [](const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return std::string(text);
  };
  // One row: its figure, the value per build, and the goal.
  const auto row = [&](const std::string& figure,
                       const std::function<std::string(const Taken&)>& value,
                       const std::string& goal) {
    std::printf("| %s |", figure.c_str());
    for (const Taken& t : taken) std::printf(" %s |", value(t).c_str());
    std::printf(" %s |\n", goal.c_str());
  };
  // A cell from one figure: the values of its keys, in format.
  const auto cells = [&](const char* figure, const char* format, auto... keys) {
    return [=](const Taken& t) { return fmt(format, get(t, figure, keys)...); };
  };
  const std::string kib = std::to_string(std::stoul(z.image) / 1024) + " KiB";

  std::printf("| Figure |%s this build | Goal |\n", baseline ? " Baseline |" : "");
  std::printf("|---|%s---|---|\n", baseline ? "---|" : "");
  row("Programming " + kib + ", target answering at once: blocks per second",
      cells("direct", "%.0f (%.0f blocks in %.2f s)", "blocks_per_second", "blocks", "seconds"),
      "");
  row("Turnaround per block (answer in -> next record out): median / p99",
      cells("tapped", "%.0f us / %.0f us", "turnaround_median_us", "turnaround_p99_us"),
      "<= 50 us / <= 500 us");
  row("Paced at 115 200 baud: total time / wire limit",
      cells("slow", "%.3f (%.2f s / %.2f s)", "ratio", "seconds", "wire_limit_seconds"), "<= 1.02");
  row("Paced at 1 000 000 baud: total time / wire limit",
      cells("fast", "%.3f (%.2f s / %.2f s)", "ratio", "seconds", "wire_limit_seconds"), "<= 1.25");
  row("Paced at 1 000 000 baud: the program's turnaround, median / p99",
      cells("fastTapped", "%.0f us / %.0f us", "turnaround_median_us", "turnaround_p99_us"), "");
  row("Ideal host (answers at once) against the target at 115 200 baud: total / wire limit",
      cells("idealSlow", "%.3f (%.0f blocks)", "ratio", "blocks"), "<= 1.05");
  row("Ideal host against the target at 1 000 000 baud: total / wire limit",
      cells("idealFast", "%.3f (%.0f blocks)", "ratio", "blocks"), "<= 1.05");
  row("Ideal host against the unpaced target: round trip per block (the pseudo-terminals' own)",
      cells("idealUnpaced", "%.0f us", "us_per_block"), "");
  row("Flood of " + z.floodLines + " response lines: lines handled per second",
      cells("flood", "%.0f (%.2f s)", "lines_per_second", "seconds"), ">= 50 000");
  row("Flood: 10 ms window timer, lateness p99 / max",
      cells("flood", "%.1f ms / %.1f ms", "timer_late_p99_ms", "timer_late_max_ms"), "p99 <= 5 ms");
  row(
      "Flood: peak memory, 1 000 lines / " + z.floodLines + " lines / " + z.bigFloodLines +
          " lines",
      [&](const Taken& t) {
        const double big = get(t, "floodBig", "peak_mib");
        return fmt("%.1f / %.1f / %s MiB", get(t, "floodSmall", "peak_mib"),
                   get(t, "flood", "peak_mib"), big < 0 ? "-" : fmt("%.1f", big).c_str());
      },
      "no growth");
  row(
      "Flood of " + z.bigFloodLines + " lines: lines handled per second",
      [&](const Taken& t) {
        const double rate = get(t, "floodBig", "lines_per_second");
        return rate < 0 ? std::string("not taken") : fmt("%.0f", rate);
      },
      "");
  row("Peak memory, 1 KiB image", cells("small", "%.1f MiB", "peak_mib"), "");
  row("Peak memory, " + std::to_string(std::stoul(z.big) >> 20) + " MiB image",
      cells("large", "%.1f MiB (%.0f blocks in %.1f s)", "peak_mib", "blocks", "seconds"), "");
  const std::string span = std::to_string(std::stoul(z.cpuMs) / 1000) + " s";
  row("CPU time over " + span + ": idle / disconnected / after the device vanished",
      cells("cpu", "%.0f / %.0f / %.0f ms", "idle_cpu_ms", "disconnected_cpu_ms",
            "vanished_cpu_ms"),
      "unchanged");
  const auto spread = [&](const char* key) {
    return [=](const Taken& t) {
      const std::string k = key;
      return fmt("%.1f / %.1f / %.1f", get(t, "timers", (k + "_min_ms").c_str()),
                 get(t, "timers", (k + "_median_ms").c_str()),
                 get(t, "timers", (k + "_max_ms").c_str()));
    };
  };
  row("Capture requests to a silent target: interval in ms, min / median / max (" +
          fmt("%.0f", get(taken.back(), "timers", "capture_n")) + " intervals)",
      spread("capture"), "500 within 10 ms");
  row("Retransmission after a silence: ms from the record, min / median / max (" +
          fmt("%.0f", get(taken.back(), "timers", "retransmit_n")) + ")",
      spread("retransmit"), "2000 within 10 ms");
  row("Erase watchdog: ms from the erase record to its error line, min / median / max (" +
          fmt("%.0f", get(taken.back(), "timers", "watchdog_n")) + " runs)",
      spread("watchdog"), "20000 within 10 ms");
  row(fmt("Start-up to the first shown window (median of %d)", z.repeats),
      cells("times", "%.0f ms", "startup_ms"), "");
  row(fmt("Closing the window during a run to process end (median of %d)", z.repeats),
      cells("times", "%.0f ms", "close_ms"), "");
  // A cell of the rows with accessibility on, or why there is none.
  const auto accessible = [&](const char* figure, const char* format, auto... keys) {
    return [=](const Taken& t) {
      if (t.find(figure) == t.end()) return std::string("not taken (no accessibility session)");
      return fmt(format, get(t, figure, keys)...);
    };
  };
  const std::string on =
      fmt("Accessibility on (xcb on Xvfb, AT-SPI bus, median of %d rounds): ", kAccessibleRounds);
  row(on + "turnaround per block, median / p99",
      accessible("a11yTapped", "%.0f us / %.0f us", "turnaround_median_us", "turnaround_p99_us"),
      "<= 100 us / <= 400 us");
  row(on + "paced at 115 200 baud: total / wire limit",
      accessible("a11ySlow", "%.3f (%.2f s / %.2f s)", "ratio", "seconds", "wire_limit_seconds"),
      "<= 1.02");
  row(on + "paced at 1 000 000 baud: total / wire limit",
      accessible("a11yFast", "%.3f (%.2f s / %.2f s)", "ratio", "seconds", "wire_limit_seconds"),
      "<= 1.12");
  row(on + "flood of " + z.floodLines + " response lines: lines handled per second",
      accessible("a11yFlood", "%.0f (%.2f s)", "lines_per_second", "seconds"), ">= 80 000");
  return 0;
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  using namespace corvane::bench;
  const Args args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fprintf(stderr, "usage: corvane-bench-run table [--quick] | <figure> [options]\n");
    return 2;
  }
  const std::string figure = args[0];
  if (figure == "table") return Table(args);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (figure == "program") return ProgramFigure(args);
  if (figure == "flood") return FloodFigure(args);
  if (figure == "cpu") return CpuFigure(args);
  if (figure == "ideal-host") return IdealHostFigure(args);
  if (figure == "timers") return TimersFigure(args);
  if (figure == "startup-child") return StartupChild(args);
  if (figure == "close-child") return CloseChild(args);
  std::fprintf(stderr, "corvane-bench-run: unknown figure %s\n", figure.c_str());
  return 2;
}
