#pragma once

// Runs the real corvane-target program for tests and benchmarks: starts it,
// reads the slave path it prints, talks to it through the pseudo-terminal and
// stops it with a signal. Every wait has a deadline.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace corvane::testing {

inline constexpr auto kProcessDeadline = 10s;

class TargetProcess : public ChildProcess {
 public:
  // Starts the program; Started() tells whether it printed its slave path.
  // program replaces the corvane-target of this build (benchmarks compare
  // with another build's).
  explicit TargetProcess(const std::vector<std::string>& args,
                         const std::string& program = CORVANE_TARGET_PATH)
      : ChildProcess(WithProgram(program, args), {}, ChildInput::Inherit) {}

  // Waits for the first line of stdout, the slave path.
  bool Started() {
    if (!WaitForOutput("\n", kProcessDeadline)) return false;
    slavePath_ = out.substr(0, out.find('\n'));
    return true;
  }
  const std::string& SlavePath() const { return slavePath_; }

  // Sends sig and collects the rest of the output and the exit status.
  Finished Stop(int sig = SIGTERM) {
    Signal(sig);
    return Wait();
  }

  // Waits for the program to end by itself.
  Finished Wait() { return Finish(kProcessDeadline); }

  // The summary line: the last line of stdout after a stop.
  static std::string SummaryLine(const std::string& out) {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
  }

 private:
  static std::vector<std::string> WithProgram(const std::string& program,
                                              const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  std::string slavePath_;
};

// The utility's end of the pseudo-terminal, reduced to raw reads and writes.
class PtyClient {
 public:
  explicit PtyClient(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~PtyClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  bool Send(const std::string& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // The next line without its CR LF, or nothing by the deadline.
  std::optional<std::string> ReadLine(std::chrono::milliseconds within = kProcessDeadline) {
    const auto deadline = SteadyClock::now() + within;
    for (;;) {
      if (const auto end = received_.find("\r\n"); end != std::string::npos) {
        std::string line = received_.substr(0, end);
        received_.erase(0, end + 2);
        return line;
      }
      if (SteadyClock::now() >= deadline) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, MsUntil(deadline)) <= 0) continue;
      if ((p.revents & POLLIN) == 0) return std::nullopt;  // hung up
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // True once the other side has gone: the device was pulled out.
  bool HungUp(std::chrono::milliseconds within = kProcessDeadline) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(within.count())) > 0 && (p.revents & POLLHUP) != 0;
  }

 private:
  int fd_;
  std::string received_;
};

}  // namespace corvane::testing
