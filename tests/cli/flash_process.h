#pragma once

// Runs the real corvane-flash program for tests: its output collected from
// pipes (or its stderr on a pseudo-terminal), every wait with a deadline;
// and the files a run reads and writes.

#include <poll.h>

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
  // CORVANE_PORT. stderrFd and stdoutFd, if given, become the program's
  // stderr and stdout. Ignored
  // starts it as a script's background job would be, through a shell that
  // ignores SIGINT (`trap '' INT`) and then becomes the program.
  explicit FlashProcess(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}, int stderrFd = -1,
                        Interrupts interrupts = Interrupts::Default, int stdoutFd = -1)
      : ChildProcess(WithProgram(args, interrupts), Changes(env), ChildInput::Inherit, stderrFd,
                     stdoutFd) {}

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

// Where the first thing in what a terminal was sent is that it would take for
// a command rather than show (a control other than CR and LF, DEL, a C1
// control, a byte that is no UTF-8), with what it is; nothing when there is
// none.
inline std::optional<std::string> FirstUnsafe(const std::string& screen) {
  for (std::size_t i = 0; i < screen.size();) {
    const auto c = static_cast<unsigned char>(screen[i]);
    const auto at = [&](const char* what) {
      return "byte " + std::to_string(i) + " " + what + ": ..." + screen.substr(i, 24);
    };
    if ((c < 0x20 && c != '\r' && c != '\n') || c == 0x7F) return at("a control");
    const std::size_t length = c < 0x80                 ? 1
                               : c >= 0xC2 && c <= 0xDF ? 2
                               : c >= 0xE0 && c <= 0xEF ? 3
                               : c >= 0xF0 && c <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || i + length > screen.size()) return at("no UTF-8");
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(screen[i + k]) & 0xC0) != 0x80) return at("no UTF-8");
    }
    if (c == 0xC2 && static_cast<unsigned char>(screen[i + 1]) < 0xA0) return at("a C1 control");
    i += length;
  }
  return std::nullopt;
}

// Reads what a program writes to a terminal, from the terminal's far end,
// until it closes it or the screen holds text.
inline bool ReadScreen(int master, std::string& screen, const std::string& until = "") {
  const auto deadline = SteadyClock::now() + kFlashDeadline;
  while (SteadyClock::now() < deadline) {
    if (!until.empty() && screen.find(until) != std::string::npos) return true;
    if (!ReadSome(master, screen, deadline)) return until.empty();
  }
  return false;
}

// text with every from replaced by to.
inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Waits until the program's stderr holds text (with --json the status lines
// go there).
inline bool SaysOnStderr(ChildProcess& process, const std::string& text) {
  for (const auto deadline = SteadyClock::now() + kFlashDeadline; SteadyClock::now() < deadline;) {
    if (process.Errors().find(text) != std::string::npos) return true;
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 10);
  }
  return false;
}

}  // namespace corvane::testing
