// corvane-flash station IMAGE: every board it is given, one record each.
#include "flash_command_line.h"
#include "host/device_watch.h"

namespace corvane::flash {

// Registers the station word with the image options it shares with program, and adds a folder to
// watch. Option values land in r.options, the image name in the options given to the operand
// handler.
FlashCommand DeclareStation(cmdline::CommandLine& line, FlashReading& r) {
  CLI::App& app = line.AddCommand("station", "IMAGE",
                                  "program every board it is given, one record a board, until "
                                  "stopped; on each --port a jig");
  DeclareImageOptions(line, app, r);
  FlashOptions& o = r.options;
  line.AddValue(
      app, "--watch", "DIR",
      "each serial device that appears in DIR, once (default: " + SystemPortsWatched() + ")",
      [&o](const std::string& v) {
        // Refused here, so this option never leaves o.watch holding an empty name.
        if (v.empty()) throw cmdline::UsageError("--watch needs a folder");
        o.watch = v;
      });
  // This o is the handler's own parameter, not the reference captured above.
  return {Command::Station, &app, [](const std::vector<std::string>& operands, FlashOptions& o) {
            o.image = OneImage("station", operands);
          }};
}

}  // namespace corvane::flash
