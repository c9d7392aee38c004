// corvane-target: a simulated PIC bootloader on a pseudo-terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "corvane_version.h"
#include "tools/pty_target.h"
#include "tools/target_options.h"

// Parses the command line, then answers help or version requests itself or hands the options to
// RunPtyTarget, whose result becomes the exit status.
int main(int argc, char** argv) {
  using namespace corvane::target;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParseResult parsed = ParseTargetOptions(args);
  if (parsed.help) {
    std::fputs(TargetUsage("corvane-target").c_str(), stdout);
    return 0;
  }
  if (parsed.version) {
    std::printf("corvane-target %s\n", CORVANE_VERSION);
    return 0;
  }
  // Options are also empty after --help and --version, so both must be handled first; 2 tells a
  // usage error from RunPtyTarget's 1.
  if (!parsed.options) {
    std::fprintf(stderr, "corvane-target: %s\nTry 'corvane-target --help'.\n",
                 parsed.error.c_str());
    return 2;
  }
  return RunPtyTarget(*parsed.options, stdout, stderr);
}
