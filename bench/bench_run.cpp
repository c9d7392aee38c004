// Measures the real program: the window TForm1 on Qt's offscreen platform,
// driven through its widgets, with the real SerialPort and the simulated
// target on a pseudo-terminal linked as "COM 1". Each figure is taken in a
// process of its own, so peak memory belongs to that figure alone.
//
//   corvane-bench-run table [--quick]   every figure, as one table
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
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/response_records.h"
#include "protocol/outgoing_records.h"
#include "tests/tools/record_builder.h"
#include "tests/tools/target_process.h"
#include "window/tform1.h"
#include "wire_tap.h"

extern char** environ;

namespace corvane::bench {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using Results = std::map<std::string, double>;

constexpr int kWireBitsPerBlock = (57 + 19) * 10;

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
  void Click(const char* name) const { Find<QPushButton>(name)->click(); }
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
  const bool done =
      program.RunUntil([&] { return program.LastStatus() == "Programming Complete"; }, 30min);
  const double seconds = static_cast<double>(MonotonicNs() - start) / 1e9;
  if (!done) return program.Fail("the run did not complete");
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
  if (!program.form->Control().ImageOpen()) return 1;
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

ChildRun RunChild(const Args& args) {
  ChildRun run;
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> argv = {self};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = -1;
  run.startNs = MonotonicNs();
  const int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, cargv.data(), environ);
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

Results Figure(const Args& args) {
  std::fprintf(stderr, "corvane-bench-run:");
  for (const auto& a : args) std::fprintf(stderr, " %s", a.c_str());
  std::fprintf(stderr, "\n");
  const ChildRun run = RunChild(args);
  if (run.status != 0) {
    std::fprintf(stderr, "corvane-bench-run: %s failed (%d)\n", args[0].c_str(), run.status);
    return {};
  }
  return Parse(run.out);
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

int Table(const Args& args) {
  const bool quick = std::find(args.begin(), args.end(), "--quick") != args.end();
  const std::string image = quick ? "16384" : "65536";
  const std::string big = quick ? "1048576" : "16777216";
  const std::string floodLines = quick ? "20000" : "1000000";
  const std::string cpuMs = quick ? "2000" : "10000";
  constexpr int kRepeats = 5;

  const Results direct = Figure({"program", "--image-size", image});
  const Results tapped = Figure({"program", "--image-size", image, "--tap"});
  const Results slow = Figure({"program", "--image-size", image, "--baud", "115200"});
  const Results fast = Figure({"program", "--image-size", image, "--baud", "1000000"});
  const Results fastTapped =
      Figure({"program", "--image-size", image, "--baud", "1000000", "--tap"});
  const Results flood = Figure({"flood", "--lines", floodLines});
  const Results small = Figure({"program", "--image-size", "1024"});
  const Results large = Figure({"program", "--image-size", big});
  const Results cpu = Figure({"cpu", "--ms", cpuMs});

  std::vector<double> startups;
  for (int i = 0; i < kRepeats; ++i) {
    const ChildRun run = RunChild({"startup-child"});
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
    for (int i = 0; i < kRepeats; ++i) {
      Target target(devices, {"--baud", "115200"});
      const ChildRun run = RunChild({"close-child", "--devices", devices.Path(), "--image", path});
      const Results r = Parse(run.out);
      if (run.status == 0 && r.count("closing")) {
        closes.push_back(
            static_cast<double>(run.endNs - static_cast<std::int64_t>(r.at("closing"))) / 1e6);
      }
      target.process->Stop();
    }
  }

  const auto get = [](const Results& r, const char* key) {
    const auto it = r.find(key);
    return it == r.end() ? -1.0 : it->second;
  };
  const auto row = [](const std::string& figure, const std::string& value) {
    std::printf("| %-66s | %-36s |\n", figure.c_str(), value.c_str());
  };
  const auto fmt = [](const char* format, auto... values) {
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return std::string(text);
  };
  const std::string kib = std::to_string(std::stoul(image) / 1024) + " KiB";

  std::printf("| %-66s | %-36s |\n", "Figure", "Value");
  std::printf("|%s|%s|\n", std::string(68, '-').c_str(), std::string(38, '-').c_str());
  row("Programming " + kib + ", target answering at once: blocks per second",
      fmt("%.0f (%.0f blocks in %.2f s)", get(direct, "blocks_per_second"), get(direct, "blocks"),
          get(direct, "seconds")));
  row("Turnaround per block (answer in -> next record out): median",
      fmt("%.0f us", get(tapped, "turnaround_median_us")));
  row("Turnaround per block: 99th percentile", fmt("%.0f us", get(tapped, "turnaround_p99_us")));
  row("Paced at 115 200 baud: total time / wire limit",
      fmt("%.3f (%.2f s / %.2f s)", get(slow, "ratio"), get(slow, "seconds"),
          get(slow, "wire_limit_seconds")));
  row("Paced at 1 000 000 baud: total time / wire limit",
      fmt("%.3f (%.2f s / %.2f s)", get(fast, "ratio"), get(fast, "seconds"),
          get(fast, "wire_limit_seconds")));
  row("Paced at 1 000 000 baud: the program's turnaround, median / p99",
      fmt("%.0f us / %.0f us", get(fastTapped, "turnaround_median_us"),
          get(fastTapped, "turnaround_p99_us")));
  row("Flood of " + floodLines + " response lines: lines handled per second",
      fmt("%.0f (%.2f s)", get(flood, "lines_per_second"), get(flood, "seconds")));
  row("Flood: peak memory", fmt("%.1f MiB", get(flood, "peak_mib")));
  row("Flood: 10 ms window timer, lateness p99 / max",
      fmt("%.1f ms / %.1f ms", get(flood, "timer_late_p99_ms"), get(flood, "timer_late_max_ms")));
  row("Peak memory, 1 KiB image", fmt("%.1f MiB", get(small, "peak_mib")));
  row("Peak memory, " + std::to_string(std::stoul(big) >> 20) + " MiB image",
      fmt("%.1f MiB (%.0f blocks in %.1f s)", get(large, "peak_mib"), get(large, "blocks"),
          get(large, "seconds")));
  const double span = get(cpu, "span_ms") / 1e3;
  row(fmt("CPU time over %.0f s: idle, port open, target attached", span),
      fmt("%.0f ms", get(cpu, "idle_cpu_ms")));
  row(fmt("CPU time over %.0f s: disconnected", span),
      fmt("%.0f ms", get(cpu, "disconnected_cpu_ms")));
  row(fmt("CPU time over %.0f s: after the device vanished", span),
      fmt("%.0f ms", get(cpu, "vanished_cpu_ms")));
  row(fmt("Start-up to the first shown window (median of %d)", kRepeats),
      fmt("%.0f ms", Median(startups)));
  row(fmt("Closing the window during a run to process end (median of %d)", kRepeats),
      fmt("%.0f ms", Median(closes)));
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
  if (figure == "startup-child") return StartupChild(args);
  if (figure == "close-child") return CloseChild(args);
  std::fprintf(stderr, "corvane-bench-run: unknown figure %s\n", figure.c_str());
  return 2;
}
