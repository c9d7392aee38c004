#pragma once

// Runs the real corvane-target program for tests and benchmarks: starts it,
// reads the slave path it prints, talks to it through the pseudo-terminal and
// stops it with a signal. Every wait has a deadline.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::testing {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

inline constexpr auto kProcessDeadline = 10s;

inline int MsUntil(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Appends what can be read from fd within the deadline; false at end of file.
inline bool ReadSome(int fd, std::string& into, SteadyClock::time_point deadline) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, MsUntil(deadline)) <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && errno == EINTR);
}

class TargetProcess {
 public:
  struct Finished {
    int exitCode = -1;  // -1: did not exit normally in time
    std::string out;
    std::string err;
  };

  // Starts the program; Started() tells whether it printed its slave path.
  // program replaces the corvane-target of this build (benchmarks compare
  // with another build's).
  explicit TargetProcess(const std::vector<std::string>& args,
                         const std::string& program = CORVANE_TARGET_PATH) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
    if (rc != 0) pid_ = -1;
  }

  ~TargetProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  TargetProcess(const TargetProcess&) = delete;
  TargetProcess& operator=(const TargetProcess&) = delete;

  // Waits for the first line of stdout, the slave path.
  bool Started() {
    const auto deadline = SteadyClock::now() + kProcessDeadline;
    while (pid_ > 0 && out.find('\n') == std::string::npos && SteadyClock::now() < deadline) {
      if (!ReadSome(out_, out, deadline)) break;
    }
    const auto nl = out.find('\n');
    if (nl == std::string::npos) return false;
    slavePath_ = out.substr(0, nl);
    return true;
  }
  const std::string& SlavePath() const { return slavePath_; }
  pid_t Pid() const { return pid_; }

  // Sends sig and collects the rest of the output and the exit status.
  Finished Stop(int sig = SIGTERM) {
    if (pid_ > 0) ::kill(pid_, sig);
    return Wait();
  }

  // Waits for the program to end by itself.
  Finished Wait() {
    Finished result;
    const auto deadline = SteadyClock::now() + kProcessDeadline;
    bool outOpen = true;
    bool errOpen = true;
    while ((outOpen || errOpen) && SteadyClock::now() < deadline) {
      pollfd p[2] = {{outOpen ? out_ : -1, POLLIN, 0}, {errOpen ? err_ : -1, POLLIN, 0}};
      if (::poll(p, 2, MsUntil(deadline)) <= 0) continue;
      if (p[0].revents != 0) outOpen = ReadSome(out_, out, deadline);
      if (p[1].revents != 0) errOpen = ReadSome(err_, err, deadline);
    }
    if (pid_ > 0) {
      if (outOpen || errOpen) ::kill(pid_, SIGKILL);
      int status = 0;
      if (::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
      }
      pid_ = -1;
    }
    result.out = out;
    result.err = err;
    return result;
  }

  // The summary line: the last line of stdout after a stop.
  static std::string SummaryLine(const std::string& out) {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
  }

  std::string out;
  std::string err;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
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
