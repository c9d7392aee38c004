#pragma once

// Runs the real corvane-flash program for tests: its output collected from
// pipes (or its stderr on a pseudo-terminal), every wait with a deadline.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "target_process.h"

namespace corvane::testing {

// Long enough for the runs that wait out every retransmission (20 s).
inline constexpr auto kFlashDeadline = std::chrono::seconds(60);

class FlashProcess {
 public:
  struct Finished {
    int exitCode = -1;  // -1: did not exit normally in time
    std::string out;
    std::string err;
  };

  // env entries ("NAME=value") are added to this process's environment, less
  // CORVANE_PORT. stderrFd, if given, becomes the program's stderr.
  explicit FlashProcess(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}, int stderrFd = -1) {
    int outPipe[2];
    int errPipe[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return;
    if (stderrFd < 0 && ::pipe2(errPipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, stderrFd >= 0 ? stderrFd : errPipe[1], 2);
    std::vector<std::string> argv = {CORVANE_FLASH_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "CORVANE_PORT=", 13) != 0) environment.emplace_back(*e);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> cenv;
    for (std::string& e : environment) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    const int rc =
        ::posix_spawn(&pid_, CORVANE_FLASH_PATH, &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    if (errPipe[1] >= 0) ::close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
    if (rc != 0) pid_ = -1;
  }
  ~FlashProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  FlashProcess(const FlashProcess&) = delete;
  FlashProcess& operator=(const FlashProcess&) = delete;

  // Reads stdout until it holds text; false by the deadline or at its end.
  bool WaitForOutput(const std::string& text, std::chrono::seconds within = kFlashDeadline) {
    const auto deadline = SteadyClock::now() + within;
    while (out.find(text) == std::string::npos) {
      if (SteadyClock::now() >= deadline || !ReadSome(out_, out, deadline)) return false;
    }
    return true;
  }

  void Signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  Finished Wait() {
    Finished result;
    const auto deadline = SteadyClock::now() + kFlashDeadline;
    bool outOpen = true;
    bool errOpen = err_ >= 0;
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

  std::string out;
  std::string err;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// A folder of its own for an image and what the target received.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvane-flash-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

}  // namespace corvane::testing
