// corvane-flash through the same paced runs as the window's benchmark: the
// real program against the simulated target at 115 200 and 1 000 000 baud,
// its whole wall time (capture included) against the wire limit of the blocks.
// Prints table rows in the format of corvane-bench-run's table.
//   corvane-bench-flash [--quick]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/cli/flash_process.h"
#include "wire_limit.h"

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

FlashFigure PacedRun(std::size_t size, int baud) {
  FlashFigure figure;
  testing::TempFolder folder;
  std::mt19937 random(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  testing::WriteFile(folder / "image.cry", bytes);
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
  return 0;
}
