#pragma once

// A program started by a test, its standard streams on pipes. Every wait has a
// deadline; whatever is still running when the object goes is killed.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::testing {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kChildDeadline = 20s;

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

// Variables to set (a value) or to remove (nullopt) in the child's copy of
// this process's environment.
using ChildEnvironment = std::map<std::string, std::optional<std::string>>;

// Pipe: the test writes to its stdin. Inherit: it shares the test's stdin.
enum class ChildInput { Pipe, Inherit };

// The user and system time a process has used so far, all its threads
// (Linux /proc); nothing if it is not there to read.
inline std::optional<std::chrono::milliseconds> CpuTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long utime = 0;
  long long stime = 0;
  // Fields 3..13 come first; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 13 && fields >> field; ++i) {
  }
  if (!(fields >> utime >> stime)) return std::nullopt;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds((utime + stime) * 1000 / (ticks > 0 ? ticks : 100));
}

class ChildProcess {
 public:
  struct Finished {
    int exitCode = -1;  // -1: did not exit normally in time
    std::string out;
    std::string err;
  };

  // argv[0] is the program's path. stderrFd and stdoutFd, if given, become
  // its stderr and stdout in place of pipes (a terminal, say). Throws when
  // the program cannot be started.
  explicit ChildProcess(std::vector<std::string> argv, const ChildEnvironment& environment = {},
                        ChildInput input = ChildInput::Pipe, int stderrFd = -1, int stdoutFd = -1) {
    if (argv.empty()) throw std::runtime_error("no program to start");
    int in[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    const bool piped = (input == ChildInput::Inherit || ::pipe2(in, O_CLOEXEC) == 0) &&
                       (stdoutFd >= 0 || ::pipe2(outPipe, O_CLOEXEC) == 0) &&
                       (stderrFd >= 0 || ::pipe2(errPipe, O_CLOEXEC) == 0);
    const int pipeError = errno;
    if (!piped) {
      CloseAll({in[0], in[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]});
      throw std::runtime_error("cannot make pipes for " + argv[0] + ": " +
                               std::strerror(pipeError));
    }

    in_ = in[1];
    out_ = outPipe[0];
    err_ = errPipe[0];

    std::vector<std::string> envStrings = Merged(environment);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in[0] >= 0) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : outPipe[1],
                                     STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderrFd >= 0 ? stderrFd : errPipe[1],
                                     STDERR_FILENO);
    const int failed = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    CloseAll({in[0], outPipe[1], errPipe[1]});
    if (failed != 0) {
      pid_ = -1;
      CloseAll({in_, out_, err_});
      throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
    }
#ifdef SYS_pidfd_open
    // Lets a wait sleep until it ends; without it, waits look every few ms.
    exited_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
#endif
  }

  ~ChildProcess() {
    Kill();
    CloseAll({in_, out_, err_, exited_});
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // What it used (CPU time, peak memory), once it has ended and been waited for.
  const std::optional<rusage>& Usage() const { return usage_; }

  void Signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  // False once it has closed its stdin or ended: the write's SIGPIPE is held
  // back and taken, so it cannot end the test instead.
  bool WriteLine(const std::string& line) {
    if (in_ < 0) return false;
    const std::string text = line + "\n";
    sigset_t pipeSignal;
    sigset_t before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const ssize_t written = ::write(in_, text.data(), text.size());
    if (written < 0 && errno == EPIPE) {
      const timespec now{0, 0};
      ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written == static_cast<ssize_t>(text.size());
  }

  // Reads its stdout into out once, waiting up to the deadline; false at its end.
  bool ReadSome(SteadyClock::time_point deadline) {
    return out_ >= 0 && corvane::testing::ReadSome(out_, out, deadline);
  }

  // Reads stdout until out holds text; false by the deadline or at its end.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds within = kChildDeadline) {
    const auto deadline = SteadyClock::now() + within;
    while (out.find(text) == std::string::npos) {
      if (SteadyClock::now() >= deadline || !ReadSome(deadline)) return false;
    }
    return true;
  }

  // The next line of stdout not yet taken; nothing at its end or after the deadline.
  std::optional<std::string> ReadLine(std::chrono::milliseconds within = kChildDeadline) {
    const auto deadline = SteadyClock::now() + within;
    for (;;) {
      const std::size_t newline = out.find('\n', taken_);
      if (newline != std::string::npos) {
        std::string line = out.substr(taken_, newline - taken_);
        taken_ = newline + 1;
        return line;
      }
      if (SteadyClock::now() >= deadline || !ReadSome(deadline)) return std::nullopt;
    }
  }

  // Reads output lines until one equals line; false after the deadline.
  bool WaitForLine(const std::string& line) {
    while (const auto next = ReadLine()) {
      if (*next == line) return true;
    }
    return false;
  }

  // Its raw wait status, or nothing if it is still running at the deadline.
  // Its output is read meanwhile, so a full pipe cannot stall it, and once it
  // has ended, out and err hold all it wrote.
  std::optional<int> WaitStatus(std::chrono::milliseconds within = kChildDeadline) {
    const auto deadline = SteadyClock::now() + within;
    while (pid_ > 0) {
      int status = 0;
      rusage usage{};
      if (::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        pid_ = -1;
        status_ = status;
        usage_ = usage;
        break;
      }
      if (SteadyClock::now() >= deadline) return std::nullopt;
      pollfd p[3] = {{exited_, POLLIN, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
      const int wait = exited_ >= 0 ? MsUntil(deadline) : std::min(MsUntil(deadline), 10);
      if (::poll(p, 3, wait) > 0) ReadReady(p[1], p[2]);
    }
    DrainReady();
    return status_;
  }

  // Its exit status (128 + the signal's number when a signal ended it), or
  // nothing if it is still running at the deadline.
  std::optional<int> Wait(std::chrono::milliseconds within = kChildDeadline) {
    const std::optional<int> status = WaitStatus(within);
    if (!status) return std::nullopt;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  }

  // Waits for it to end, kills it if it has not by the deadline, and gives all
  // it wrote.
  Finished Finish(std::chrono::milliseconds within) {
    Finished result;
    const std::optional<int> status = WaitStatus(within);
    if (!status) Kill();
    if (status && WIFEXITED(*status)) result.exitCode = WEXITSTATUS(*status);
    result.out = out;
    result.err = err;
    return result;
  }

  // Stops reading its stdout, as a reader that has gone (`| head -1`): its
  // next write there fails.
  void CloseOutput() { CloseOne(out_); }

  // Ends it at once, if it still runs.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
    pid_ = -1;
  }

  // What it wrote and ReadLine has not taken, and what it wrote to stderr
  // (complete once it has ended).
  std::string Output() {
    DrainReady();
    return out.substr(taken_);
  }
  std::string Errors() {
    DrainReady();
    return err;
  }

  // All read from its stdout and stderr so far.
  std::string out;
  std::string err;

 private:
  static void CloseAll(std::initializer_list<int> fds) {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }

  // This process's environment with the changes made.
  static std::vector<std::string> Merged(const ChildEnvironment& changes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::size_t eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
      if (value) {
        env[name] = *value;
      } else {
        env.erase(name);
      }
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    return entries;
  }

  // One read from each stream that poll found ready; a stream at its end is closed.
  void ReadReady(const pollfd& outReady, const pollfd& errReady) {
    const auto now = SteadyClock::now();
    if (outReady.revents != 0 && !corvane::testing::ReadSome(out_, out, now)) CloseOne(out_);
    if (errReady.revents != 0 && !corvane::testing::ReadSome(err_, err, now)) CloseOne(err_);
  }

  // Takes what is already waiting in the pipes, without waiting for more: a
  // program it started may still hold them open.
  void DrainReady() {
    for (;;) {
      pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      if (::poll(p, 2, 0) <= 0) return;
      ReadReady(p[0], p[1]);
    }
  }

  static void CloseOne(int& fd) {
    ::close(fd);
    fd = -1;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  int exited_ = -1;  // the pidfd, readable once it has ended
  std::size_t taken_ = 0;
  std::optional<int> status_;
  std::optional<rusage> usage_;
};

}  // namespace corvane::testing
