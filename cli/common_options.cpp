// The options every corvane-flash command takes.
#include "flash_command_line.h"

namespace corvane::flash {
namespace {

constexpr cmdline::Word<ProgressMode> kProgress[] = {
    {"auto", ProgressMode::Auto}, {"always", ProgressMode::Always}, {"never", ProgressMode::Never}};

void DeclareTheLine(cmdline::CommandLine& line, FlashReading& r) {
  FlashOptions& o = r.options;
  line.AddValue("-p,--port", "NAME",
                "serial port, e.g. /dev/ttyUSB0 or \"COM 1\" (default: CORVANE_PORT); again "
                "for more boards at once",
                [&r](const std::string& v) {
                  if (v.empty()) throw cmdline::UsageError("--port needs a port name");
                  r.ports.push_back(v);
                });
  line.AddValue("-b,--baud", "RATE", "speed in baud (default 115200)",
                [&o](const std::string& v) { o.baud = cmdline::SpeedValue("--baud", v); });
  line.AddValue("--wait", "SECONDS",
                "give up the capture after SECONDS (default 30; 0 waits forever)",
                [&o](const std::string& v) {
                  const auto seconds = cmdline::ReadSeconds(v);
                  if (!seconds) cmdline::Refuse("--wait", "seconds from 0 (forever) to 86400", v);
                  o.waitSeconds = *seconds;
                });
}

void DeclareTheOutput(cmdline::CommandLine& line, FlashOptions& o) {
  line.AddValue("--log", "FILE", "append both logs to FILE, whole and time-stamped",
                [&o](const std::string& v) {
                  if (v.empty()) throw cmdline::UsageError("--log needs a file name");
                  o.logPath = v;
                });
  line.AddValue(
      "--progress", "WHEN",
      "a run's progress on stderr: " + cmdline::WordChoices(kProgress) + " (default auto)",
      [&o](const std::string& v) { o.progress = cmdline::WordValue("--progress", v, kProgress); });
  line.AddFlag("-v,--verbose", "print the target's response lines too", [&o] { o.verbose = true; });
  line.AddFlag("-q,--quiet", "print no status lines and no progress, only errors",
               [&o] { o.quiet = true; });
  line.AddFlag("--json",
               "status lines on stderr, one JSON object on stdout at the end (a station: one "
               "a board)",
               [&o] { o.json = true; });
  line.AddFlag("-h,--help", "print this help", [&o] { o.help = true; });
  line.AddFlag("--version", "print the program's version", [&o] { o.version = true; });
}

}  // namespace

void DeclareCommonOptions(cmdline::CommandLine& line, FlashReading& r) {
  DeclareTheLine(line, r);
  DeclareTheOutput(line, r.options);
}

}  // namespace corvane::flash
