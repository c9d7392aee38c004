#pragma once

// Runs the real corvane-flash program for tests: its output collected from
// pipes (or its stderr on a pseudo-terminal), every wait with a deadline;
// and the files a run reads and writes.

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/target_process.h"

namespace corvane::testing {

// Long enough for the runs that wait out every retransmission (20 s).
inline constexpr auto kFlashDeadline = std::chrono::seconds(60);

class FlashProcess : public ChildProcess {
 public:
  // How SIGINT is when the program starts.
  enum class Interrupts { Default, Ignored };

  // env entries ("NAME=value") are added to this process's environment, less
  // CORVANE_PORT. stderrFd, if given, becomes the program's stderr. Ignored
  // starts it as a script's background job would be, through a shell that
  // ignores SIGINT (`trap '' INT`) and then becomes the program.
  explicit FlashProcess(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}, int stderrFd = -1,
                        Interrupts interrupts = Interrupts::Default)
      : ChildProcess(WithProgram(args, interrupts), Changes(env), ChildInput::Inherit, stderrFd) {}

  bool WaitForOutput(const std::string& text, std::chrono::milliseconds within = kFlashDeadline) {
    return ChildProcess::WaitForOutput(text, within);
  }

  Finished Wait() { return Finish(kFlashDeadline); }

 private:
  static std::vector<std::string> WithProgram(const std::vector<std::string>& args,
                                              Interrupts interrupts) {
    std::vector<std::string> argv = {CORVANE_FLASH_PATH};
    if (interrupts == Interrupts::Ignored) {
      argv = {"/bin/sh", "-c", "trap '' INT; exec \"$0\" \"$@\"", CORVANE_FLASH_PATH};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  static ChildEnvironment Changes(const std::vector<std::string>& env) {
    ChildEnvironment changes = {{"CORVANE_PORT", std::nullopt}};
    for (const std::string& entry : env) {
      const std::size_t eq = entry.find('=');
      changes[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    return changes;
  }
};

}  // namespace corvane::testing
