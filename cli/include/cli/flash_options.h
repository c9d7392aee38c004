#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <optional>
#include <string>
#include <vector>

namespace corvane::flash {

enum class Command { None, Ports, Capture, Erase, Program, Reset };
enum class EraseKind { None, All, Program, Data };

inline constexpr int kDefaultBaud = 115200;
inline constexpr double kDefaultWaitSeconds = 30;

struct FlashOptions {
  Command command = Command::None;
  std::string port;  // --port, or CORVANE_PORT
  int baud = kDefaultBaud;
  double waitSeconds = kDefaultWaitSeconds;  // 0: wait for the capture forever
  std::string image;                         // program
  EraseKind erase = EraseKind::None;         // erase, or program --erase
  bool reset = true;                         // program without --no-reset
  std::optional<std::string> logPath;
  bool verbose = false;
  bool quiet = false;
  bool json = false;
  bool help = false;
  bool version = false;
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
// are two): --help must show each.
std::vector<std::string> FlashOptionNames();

}  // namespace corvane::flash
