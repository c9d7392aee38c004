// corvane-usb-probe: what the USB tests measure inside the guest, where the
// host cannot look: when the adapter's node goes and comes back, a program's
// CPU time after that, and the driver's serial flags around a program's open.
//
//   corvane-usb-probe watch DEVICE SECONDS -- PROGRAM ARGS...
//       Runs PROGRAM. When DEVICE goes while it runs, prints "probe: vanished";
//       then, when it ends or SECONDS later, whichever is first,
//       "probe: cpu-after-vanish-ms N over M"; when DEVICE is back,
//       "probe: device back". At its end "probe: exit STATUS after-vanish-ms N"
//       (N is -1 when DEVICE never went). Exits with PROGRAM's status.
//   corvane-usb-probe wait-device DEVICE SECONDS
//       Waits until DEVICE exists; exit status 1 if it does not in time.
//   corvane-usb-probe low-latency DEVICE INITIAL -- PROGRAM ARGS...
//       Sets the driver's ASYNC_LOW_LATENCY to INITIAL (0 or 1), runs PROGRAM,
//       and prints "probe: low-latency before B during D after A": during is 1
//       once a look while PROGRAM runs found the flag set, after is the flag
//       once PROGRAM has ended. Then "probe: exit STATUS".
//
// Each report is one write of one line: PROGRAM may share the same output.

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void Report(const std::string& text) {
  const std::string line = "probe: " + text + "\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, line.data(), line.size());
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "corvane-usb-probe: %s\n", why.c_str());
  std::exit(2);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

long long MsSince(Clock::time_point then) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count();
}

struct Child {
  pid_t pid = -1;
  int exited = -1;  // pidfd: readable once it has ended
};

Child Spawn(char** argv) {
  Child child;
  if (const int failed = ::posix_spawnp(&child.pid, argv[0], nullptr, nullptr, argv, environ);
      failed != 0) {
    Fail(std::string("cannot start ") + argv[0] + ": " + std::strerror(failed));
  }
  child.exited = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
  if (child.exited < 0) Fail("pidfd_open failed");
  return child;
}

// Its user and system time so far, all threads, in milliseconds.
std::optional<long long> CpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold blanks: the fields follow the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = 0;
  long long stime = 0;
  // Fields 3.. follow; utime is field 14, stime 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoll(field);
    if (n == 15) stime = std::stoll(field);
  }
  return (utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK);
}

// Reaps it; its status as a shell gives it, and its CPU time in milliseconds.
std::pair<int, long long> Reap(const Child& child) {
  int status = 0;
  rusage usage{};
  while (::wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const long long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {code, cpu};
}

// Watches the device's folder, so that its node going or coming wakes us.
int WatchFolderOf(const std::string& device) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) Fail("inotify_init1 failed");
  const std::string folder = device.substr(0, device.rfind('/'));
  if (::inotify_add_watch(fd, folder.empty() ? "/" : folder.c_str(), IN_CREATE | IN_DELETE) < 0)
    Fail("cannot watch " + folder);
  return fd;
}

void DrainEvents(int fd) {
  char buffer[4096];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

// True once device is gone, within ms.
bool WaitGone(const std::string& device, int events, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Exists(device)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{events, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
    DrainEvents(events);
  }
  return true;
}

int Watch(const std::string& device, int seconds, char** argv) {
  const int events = WatchFolderOf(device);
  const Child child = Spawn(argv);
  std::optional<Clock::time_point> vanished;
  long long cpuAtVanish = 0;
  bool cpuReported = false;
  bool present = Exists(device);
  for (;;) {
    int timeout = -1;
    if (vanished && !cpuReported) {
      const long long left = seconds * 1000LL - MsSince(*vanished);
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd fds[2] = {{child.exited, POLLIN, 0}, {events, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) Fail("poll failed");
    DrainEvents(events);
    const bool now = Exists(device);
    if (present && !now) {
      vanished = Clock::now();
      cpuAtVanish = CpuMs(child.pid).value_or(0);
      Report("vanished");
    } else if (!present && now && vanished) {
      Report("device back");
    }
    present = now;
    const bool ended = (fds[0].revents & POLLIN) != 0;
    if (vanished && !cpuReported && (ended || MsSince(*vanished) >= seconds * 1000LL)) {
      const long long over = MsSince(*vanished);
      // Once it has ended, only its reaped total still counts its threads.
      std::optional<long long> cpu;
      if (!ended) cpu = CpuMs(child.pid);
      if (!cpu) {
        const auto [code, total] = Reap(child);
        Report("cpu-after-vanish-ms " + std::to_string(total - cpuAtVanish) + " over " +
               std::to_string(over));
        Report("exit " + std::to_string(code) + " after-vanish-ms " + std::to_string(over));
        return code;
      }
      Report("cpu-after-vanish-ms " + std::to_string(*cpu - cpuAtVanish) + " over " +
             std::to_string(over));
      cpuReported = true;
    }
    if (ended && !vanished && WaitGone(device, events, 500)) {
      // It ended on the hang-up, before the node went: nothing ran after it.
      Report("vanished");
      Report("cpu-after-vanish-ms 0 over 0");
      vanished = Clock::now();
    }
    if (ended) {
      const long long after = vanished ? MsSince(*vanished) : -1;
      const int code = Reap(child).first;
      Report("exit " + std::to_string(code) + " after-vanish-ms " + std::to_string(after));
      return code;
    }
  }
}

// Looks every 10 ms: the folder a link is made in (/dev/serial/by-id) may
// itself go and come back, and a watch would go with it.
int WaitDevice(const std::string& device, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!Exists(device)) {
    if (Clock::now() >= deadline) return 1;
    ::usleep(10000);
  }
  return 0;
}

// The driver's flags, through an open of our own that leaves the line alone.
std::optional<int> SerialFlags(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  serial_struct info{};
  const bool got = ::ioctl(fd, TIOCGSERIAL, &info) == 0;
  ::close(fd);
  if (!got) return std::nullopt;
  return info.flags;
}

void SetLowLatency(const std::string& device, bool on) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Fail("cannot open " + device);
  serial_struct info{};
  if (::ioctl(fd, TIOCGSERIAL, &info) != 0) Fail("TIOCGSERIAL failed");
  info.flags = on ? (info.flags | ASYNC_LOW_LATENCY) : (info.flags & ~ASYNC_LOW_LATENCY);
  if (::ioctl(fd, TIOCSSERIAL, &info) != 0) Fail("TIOCSSERIAL failed");
  ::close(fd);
}

std::string LowLatencyOf(std::optional<int> flags) {
  if (!flags) return "?";
  return (*flags & ASYNC_LOW_LATENCY) != 0 ? "1" : "0";
}

int LowLatency(const std::string& device, bool initial, char** argv) {
  SetLowLatency(device, initial);
  const std::string before = LowLatencyOf(SerialFlags(device));
  const Child child = Spawn(argv);
  std::string during = "0";
  for (;;) {
    pollfd p{child.exited, POLLIN, 0};
    if (::poll(&p, 1, 2) > 0) break;
    if (during == "0" && LowLatencyOf(SerialFlags(device)) == "1") during = "1";
  }
  const int code = Reap(child).first;
  Report("low-latency before " + before + " during " + during + " after " +
         LowLatencyOf(SerialFlags(device)));
  Report("exit " + std::to_string(code));
  return code;
}

[[noreturn]] void Usage() {
  std::fputs(
      "usage: corvane-usb-probe watch DEVICE SECONDS -- PROGRAM ARGS...\n"
      "       corvane-usb-probe wait-device DEVICE SECONDS\n"
      "       corvane-usb-probe low-latency DEVICE 0|1 -- PROGRAM ARGS...\n",
      stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) Usage();
  const std::string what = argv[1];
  const std::string device = argv[2];
  const int number = std::atoi(argv[3]);
  if (what == "wait-device" && argc == 4) return WaitDevice(device, number);
  if (argc < 6 || std::strcmp(argv[4], "--") != 0) Usage();
  if (what == "watch") return Watch(device, number, argv + 5);
  if (what == "low-latency") return LowLatency(device, number != 0, argv + 5);
  Usage();
}
