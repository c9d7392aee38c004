// corvane-flash's options, as its command line gives them to the sessions.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <optional>
#include <string>
#include <vector>

#include "control/operator_surface.h"

namespace corvane::flash {

enum class Command { None, Ports, Capture, Erase, Program, Reset, Station };
// Whether a run's progress is shown: auto as stderr and --quiet say (redrawn
// on a terminal, plain lines elsewhere, none with --quiet), always (also with
// --quiet), never.
enum class ProgressMode { Auto, Always, Never };

inline constexpr int kDefaultBaud = 115200;
inline constexpr double kDefaultWaitSeconds = 30;

struct FlashOptions {
  Command command = Command::None;
  // The port of one session: the one given. Several ports run a session
  // each, and each gets these options with its own port here.
  std::string port;
  // Every port given, in order: each --port, or else CORVANE_PORT's names
  // (a station reads --port alone: they are its jig's ports).
  std::vector<std::string> ports;
  std::optional<std::string> watch;  // station --watch DIR
  int baud = kDefaultBaud;
  double waitSeconds = kDefaultWaitSeconds;  // 0: wait for the capture forever
  std::string image;                         // program
  std::optional<EraseKind> erase;            // erase, or program --erase; none: no erase
  bool reset = true;                         // program without --no-reset
  std::optional<std::string> logPath;
  bool verbose = false;
  bool quiet = false;
  bool json = false;
  ProgressMode progress = ProgressMode::Auto;
  bool help = false;
  bool version = false;

  // program and station send the image.
  bool Programs() const { return command == Command::Program || command == Command::Station; }
};

struct ParsedOptions {
  std::optional<FlashOptions> options;  // empty after a usage error
  std::string error;                    // the usage error
  bool json = false;                    // --json was asked for, also with an error
};

// envPort is CORVANE_PORT's value, if it is set.
ParsedOptions ParseFlashOptions(const std::vector<std::string>& args,
                                const std::optional<std::string>& envPort);

std::string FlashUsage();
// The name of every option ParseFlashOptions reads (the long one where there
// are two): --help and the man page must show each.
std::vector<std::string> FlashOptionNames();

}  // namespace corvane::flash
