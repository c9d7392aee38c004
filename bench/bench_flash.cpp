// corvane-flash through the same paced runs as the window's benchmark: the
// real program against the simulated target at 115 200 and 1 000 000 baud,
// its whole wall time (capture included) against the wire limit of the blocks;
// then one command programming 1, 8 and 32 boards at once, each against a
// target of its own at 115 200 baud: every board's total against the wire
// limit (median and worst), the command's CPU time per board and its peak
// memory; and its turnaround per block through the window benchmark's wire
// tap against an instant target, three rounds, taken in turn with another
// build's corvane-flash when one is given. Prints table rows in the format of
// corvane-bench-run's table.
//   corvane-bench-flash [--quick] [--baseline-flash PATH]

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/cli/flash_process.h"
#include "wire_limit.h"
#include "wire_tap.h"

namespace corvane::bench {
namespace {

struct FlashFigure {
  bool ok = false;
  double seconds = 0;
  double limit = 0;
};

// The "seconds" field of the program's JSON report.
double JsonSeconds(const std::string& json) {
  const std::string key = "\"seconds\": ";
  const auto at = json.find(key);
  return at == std::string::npos ? -1 : std::strtod(json.c_str() + at + key.size(), nullptr);
}

// An image of size bytes, the same bytes every run.
void WriteImage(const std::filesystem::path& path, std::size_t size) {
  std::mt19937 random(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  testing::WriteFile(path, bytes);
}

FlashFigure PacedRun(std::size_t size, int baud) {
  FlashFigure figure;
  testing::TempFolder folder;
  WriteImage(folder / "image.cry", size);
  testing::TargetProcess target({"--baud", std::to_string(baud)});
  if (!target.Started()) {
    std::fprintf(stderr, "corvane-bench-flash: the target did not start: %s\n", target.err.c_str());
    return figure;
  }
  testing::FlashProcess flash({"--port", target.SlavePath(), "--baud", std::to_string(baud),
                               "--json", "--quiet", "program", folder / "image.cry", "--no-reset"});
  const auto done = flash.Wait();
  if (done.exitCode != 0) {
    std::fprintf(stderr, "corvane-bench-flash: the run failed (%d): %s%s\n", done.exitCode,
                 done.out.c_str(), done.err.c_str());
    return figure;
  }
  const double blocks = static_cast<double>((size + kBlockSize - 1) / kBlockSize);
  figure.seconds = JsonSeconds(done.out);
  figure.limit = blocks * kWireBitsPerBlock / baud;
  figure.ok = figure.seconds > 0;
  return figure;
}

struct GangFigure {
  bool ok = false;
  double median = 0;  // of the boards' totals against the wire limit
  double worst = 0;
  double limit = 0;        // seconds
  double cpuPerBoard = 0;  // seconds of the command's CPU time
  double wall = 0;         // seconds the command took
  double peakMiB = 0;      // the command's peak resident memory
};

// Every "seconds" of the report, in order: the boards' (the first object
// holds no other).
std::vector<double> BoardSeconds(const std::string& json) {
  std::vector<double> seconds;
  const std::string key = "\"seconds\": ";
  for (std::size_t at = 0; (at = json.find(key, at)) != std::string::npos; at += key.size()) {
    seconds.push_back(std::strtod(json.c_str() + at + key.size(), nullptr));
  }
  return seconds;
}

GangFigure GangRun(std::size_t size, int baud, int boards) {
  GangFigure figure;
  testing::TempFolder folder;
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  testing::WriteFile(folder / "image.cry", bytes);
  std::vector<std::unique_ptr<testing::TargetProcess>> targets;
  std::vector<std::string> args;
  for (int i = 0; i < boards; ++i) {
    targets.push_back(std::make_unique<testing::TargetProcess>(
        std::vector<std::string>{"--baud", std::to_string(baud)}));
    if (!targets.back()->Started()) {
      std::fprintf(stderr, "corvane-bench-flash: a target did not start: %s\n",
                   targets.back()->err.c_str());
      return figure;
    }
    args.insert(args.end(), {"--port", targets.back()->SlavePath()});
  }
  args.insert(args.end(), {"--baud", std::to_string(baud), "--json", "--quiet", "program",
                           folder / "image.cry", "--no-reset"});
  const auto start = std::chrono::steady_clock::now();
  testing::FlashProcess flash(args);
  const auto done = flash.Wait();
  figure.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<double> seconds = BoardSeconds(done.out);
  if (done.exitCode != 0 || seconds.size() != static_cast<std::size_t>(boards) || !flash.Usage()) {
    std::fprintf(stderr, "corvane-bench-flash: the run of %d boards failed (%d): %s%s\n", boards,
                 done.exitCode, done.out.c_str(), done.err.c_str());
    return figure;
  }
  const double blocks = static_cast<double>((size + kBlockSize - 1) / kBlockSize);
  figure.limit = blocks * kWireBitsPerBlock / baud;
  std::sort(seconds.begin(), seconds.end());
  figure.median = seconds[seconds.size() / 2] / figure.limit;
  figure.worst = seconds.back() / figure.limit;
  const rusage& usage = *flash.Usage();
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  figure.cpuPerBoard = cpu / boards;
  figure.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
  figure.ok = true;
  return figure;
}

void GangRow(const std::string& figure, const GangFigure& f) {
  char value[160];
  if (f.ok) {
    std::snprintf(value, sizeof value,
                  "%.3f / %.3f (limit %.2f s); CPU %.0f ms a board (%.2f %% of a core); "
                  "peak %.1f MiB",
                  f.median, f.worst, f.limit, f.cpuPerBoard * 1000, 100 * f.cpuPerBoard / f.wall,
                  f.peakMiB);
  } else {
    std::snprintf(value, sizeof value, "failed");
  }
  std::printf("| %-66s | %s |\n", figure.c_str(), value);
}

struct TurnaroundFigure {
  bool ok = false;
  double medianUs = 0;
  double p99Us = 0;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// One run of program (a corvane-flash) through the wire tap: answer handed
// over -> next data record read back, per block.
TurnaroundFigure TappedRun(const std::string& program, std::size_t size) {
  TurnaroundFigure figure;
  testing::TempFolder folder;
  WriteImage(folder / "image.cry", size);
  testing::TargetProcess target({});
  if (!target.Started()) return figure;
  WireTap wire(target.SlavePath());
  if (!wire.Ready()) return figure;
  struct Flash : testing::ChildProcess {
    using ChildProcess::ChildProcess;
    using ChildProcess::Finish;
  } flash(
      {program, "--port", wire.Path(), "--quiet", "program", folder / "image.cry", "--no-reset"},
      {{"CORVANE_PORT", std::nullopt}}, testing::ChildInput::Inherit);
  const auto done = flash.Finish(testing::kFlashDeadline);
  if (done.exitCode != 0) {
    std::fprintf(stderr, "corvane-bench-flash: the tapped run of %s failed (%d): %s%s\n",
                 program.c_str(), done.exitCode, done.out.c_str(), done.err.c_str());
    return figure;
  }
  std::vector<double> us;
  for (const auto t : wire.Turnarounds()) us.push_back(static_cast<double>(t.count()) / 1e3);
  figure.medianUs = Percentile(us, 0.5);
  figure.p99Us = Percentile(us, 0.99);
  figure.ok = !us.empty();
  return figure;
}

// Three rounds, each program in turn; the median of each figure over the rounds.
void TurnaroundRows(const std::vector<std::pair<std::string, std::string>>& programs,
                    std::size_t size) {
  std::vector<std::vector<TurnaroundFigure>> rounds(programs.size());
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < programs.size(); ++i) {
      rounds[i].push_back(TappedRun(programs[i].second, size));
    }
  }
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::vector<double> medians;
    std::vector<double> p99s;
    for (const TurnaroundFigure& f : rounds[i]) {
      if (!f.ok) continue;
      medians.push_back(f.medianUs);
      p99s.push_back(f.p99Us);
    }
    char value[128];
    if (medians.size() == rounds[i].size()) {
      std::snprintf(value, sizeof value, "%.0f us / %.0f us", Percentile(medians, 0.5),
                    Percentile(p99s, 0.5));
    } else {
      std::snprintf(value, sizeof value, "failed");
    }
    const std::string figure = "corvane-flash (" + programs[i].first +
                               "): turnaround per block (answer in -> next record out), "
                               "median / p99, median of 3 rounds";
    std::printf("| %-66s | %-36s |\n", figure.c_str(), value);
  }
}

void Row(const std::string& figure, const FlashFigure& f) {
  char value[128];
  if (f.ok) {
    std::snprintf(value, sizeof value, "%.3f (%.2f s / %.2f s)", f.seconds / f.limit, f.seconds,
                  f.limit);
  } else {
    std::snprintf(value, sizeof value, "failed");
  }
  std::printf("| %-66s | %-36s |\n", figure.c_str(), value);
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  using namespace corvane::bench;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool quick = std::find(args.begin(), args.end(), "--quick") != args.end();
  const std::size_t size = quick ? 16384 : 65536;
  const std::string kib = std::to_string(size / 1024) + " KiB";
  Row("corvane-flash, " + kib + " paced at 115 200 baud: total / wire limit",
      PacedRun(size, 115200));
  Row("corvane-flash, " + kib + " paced at 1 000 000 baud: total / wire limit",
      PacedRun(size, 1000000));
  std::vector<std::pair<std::string, std::string>> programs;
  const auto given = std::find(args.begin(), args.end(), "--baseline-flash");
  if (given != args.end() && given + 1 != args.end()) programs.push_back({"baseline", given[1]});
  programs.push_back({"this tree", CORVANE_FLASH_PATH});
  TurnaroundRows(programs, size);
  for (const int boards : {1, 8, 32}) {
    GangRow("corvane-flash, " + std::to_string(boards) + (boards == 1 ? " board" : " boards") +
                " at once, " + kib + " each at 115 200 baud: total / wire limit, median / worst",
            GangRun(size, 115200, boards));
  }
  return 0;
}
