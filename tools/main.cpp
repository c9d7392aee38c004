/*
 * Parses the command line and runs the pseudo-terminal target, whose result becomes the exit
 * status; help goes to stdout with status 0, a parse error and the usage to stderr with 2.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pty_target.h"
#include "tools/target_options.h"

int main(int argc, char** argv) {
  using namespace corvane::target;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParseResult parsed = ParseTargetOptions(args);
  const std::string usage = TargetUsage("corvane-target");
  if (parsed.help) {
    std::fputs(usage.c_str(), stdout);
    return 0;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "corvane-target: %s\n%s", parsed.error.c_str(), usage.c_str());
    return 2;
  }
  return RunPtyTarget(*parsed.options, stdout, stderr);
}
