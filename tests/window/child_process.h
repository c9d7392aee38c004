#pragma once

// A program started by a test, with its standard streams on pipes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::testing {

class ChildProcess {
 public:
  // environment: variables to set (a value) or to remove (nullopt).
  ChildProcess(std::vector<std::string> argv,
               const std::map<std::string, std::optional<std::string>>& environment = {}) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::size_t eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : environment) {
      if (value) {
        env[name] = *value;
      } else {
        env.erase(name);
      }
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const int failed = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) close(fd);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }

  bool WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    return write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // The next line of its standard output; nothing at the end or after the deadline.
  std::optional<std::string> ReadLine(std::chrono::seconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      const std::size_t newline = out_buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = out_buffer_.substr(0, newline);
        out_buffer_.erase(0, newline + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(out_, buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      out_buffer_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // Reads output lines until one equals line; false after the deadline.
  bool WaitForLine(const std::string& line) {
    while (const auto next = ReadLine()) {
      if (*next == line) return true;
    }
    return false;
  }

  // Its exit status (128 + the signal's number when a signal ended it), or
  // nothing if it is still running at the deadline.
  std::optional<int> Wait(std::chrono::seconds deadline = std::chrono::seconds(20)) {
    const std::optional<int> status = WaitStatus(deadline);
    if (!status) return std::nullopt;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  }

  // Its raw wait status, or nothing if it is still running at the deadline.
  std::optional<int> WaitStatus(std::chrono::seconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return status;
      }
      // Keeps the program's output moving, so a full pipe cannot stall it.
      pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      if (poll(p, 2, 10) > 0) {
        char buffer[4096];
        if (p[0].revents & POLLIN) {
          const ssize_t got = read(out_, buffer, sizeof buffer);
          if (got > 0) out_buffer_.append(buffer, static_cast<std::size_t>(got));
        }
        if (p[1].revents & POLLIN) {
          const ssize_t got = read(err_, buffer, sizeof buffer);
          if (got > 0) err_buffer_.append(buffer, static_cast<std::size_t>(got));
        }
      }
    }
    return std::nullopt;
  }

  // What it wrote, once it has ended (after Wait).
  std::string Output() { return Drain(out_, out_buffer_); }
  std::string Errors() { return Drain(err_, err_buffer_); }

 private:
  static std::string Drain(int fd, std::string& buffer) {
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
      buffer.append(chunk, static_cast<std::size_t>(got));
    return buffer;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buffer_, err_buffer_;
};

}  // namespace corvane::testing
