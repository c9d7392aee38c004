// The simulated target's pseudo-terminal: its link, its line paced to a serial
// wire's speed, the boards that come and go, and the summary.
#include "tools/pty_target.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

#include "tools/simulated_loader.h"
#include "tools/wire_pacer.h"

namespace corvane::target {
namespace {

using Clock = std::chrono::steady_clock;

int signalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

bool SetFlags(int fd) {
  const int fl = ::fcntl(fd, F_GETFL);
  const int fd_fl = ::fcntl(fd, F_GETFD);
  return fl >= 0 && fd_fl >= 0 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 &&
         ::fcntl(fd, F_SETFD, fd_fl | FD_CLOEXEC) == 0;
}

bool InstallSignals() {
  if (::pipe(signalPipe) != 0 || !SetFlags(signalPipe[0]) || !SetFlags(signalPipe[1])) {
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    if (::sigaction(sig, &action, nullptr) != 0) return false;
  }
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

// The wait until deadline, to the nanosecond: a paced byte group at 1 Mbaud
// lasts half a millisecond, so poll()'s whole milliseconds would stretch it.
// Null: no deadline. Deadlines are absolute, so a late wake-up shortens the
// next wait instead of adding up.
const timespec* Timeout(std::optional<Clock::time_point> deadline, timespec& storage) {
  if (!deadline) return nullptr;
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - Clock::now());
  const long long ns = std::clamp<long long>(left.count(), 0, 60'000'000'000LL);
  storage.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  storage.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return &storage;
}

void Earliest(std::optional<Clock::time_point>& deadline, Clock::time_point t) {
  if (!deadline || t < *deadline) deadline = t;
}

struct Pending {
  Output output;
  Clock::time_point enqueued;
  std::optional<Clock::time_point> due;
  std::size_t sent = 0;
};

class PtyTarget {
 public:
  PtyTarget(const TargetOptions& options, std::FILE* out, std::FILE* err)
      : options_(options),
        out_(out),
        err_(err),
        loader_(options, [this](std::span<const std::uint8_t> block) { WriteBlock(block); }),
        tx_(options.baud),
        rx_(options.baud) {}

  ~PtyTarget() {
    ClosePty();
    if (outputFd_ >= 0) ::close(outputFd_);
  }

  int Run() {
    if (!OpenPty() || !OpenOutput() || !MakeLink() || !InstallSignals()) {
      RemoveLink();
      return 1;
    }
    // A paced line wakes for each byte group at its exact time: the kernel's
    // default slack of 50 us would stretch every group at 1 Mbaud.
    if (tx_.Paced()) ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::fprintf(out_, "%s\n", slavePath_.c_str());
    std::fflush(out_);
    Loop();
    ClosePty();
    const LoaderCounters& c = loader_.Counters();
    std::fprintf(out_,
                 "corvane-target: %lld records received, %lld answers sent, %lld faults "
                 "injected, %lld blocks written\n",
                 c.recordsReceived, answersSent_, c.faultsInjected, c.blocksWritten);
    std::fflush(out_);
    return 0;
  }

 private:
  bool Fail(const std::string& what) {
    std::fprintf(err_, "corvane-target: %s: %s\n", what.c_str(), std::strerror(errno));
    return false;
  }

  bool OpenPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || !SetFlags(master_)) {
      return Fail("cannot create a pseudo-terminal");
    }
    const char* name = ::ptsname(master_);
    if (name == nullptr) return Fail("cannot name the pseudo-terminal");
    slavePath_ = name;
    // Holding the slave open ourselves keeps the master from hanging up
    // whenever the utility closes its side, so poll() never reports a
    // permanent hang-up to spin on. It is never read.
    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return Fail("cannot open " + slavePath_);
    // Raw from the start: no echo of our answers, no CR/LF translation, even
    // before the utility configures the line.
    termios raw{};
    if (::tcgetattr(slave_, &raw) != 0) return Fail("cannot read the terminal settings");
    ::cfmakeraw(&raw);
    if (::tcsetattr(slave_, TCSANOW, &raw) != 0) return Fail("cannot set the terminal raw");
    return true;
  }

  bool OpenOutput() {
    if (!options_.outputPath) return true;
    outputFd_ =
        ::open(options_.outputPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outputFd_ < 0) return Fail("cannot create " + *options_.outputPath);
    return true;
  }

  bool MakeLink() {
    if (!options_.linkPath) return true;
    const std::string& link = *options_.linkPath;
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
      // A link left by a run that was killed is replaced; anything else is
      // not ours to remove.
      if (!S_ISLNK(st.st_mode)) {
        errno = EEXIST;
        return Fail("cannot link " + link + " (exists and is not a symbolic link)");
      }
      if (::unlink(link.c_str()) != 0) return Fail("cannot replace " + link);
    }
    if (::symlink(slavePath_.c_str(), link.c_str()) != 0) return Fail("cannot link " + link);
    linked_ = true;
    std::fprintf(err_, "corvane-target: %s -> %s\n", link.c_str(), slavePath_.c_str());
    return true;
  }

  // Only while it still points at our terminal: another run may own it now.
  void RemoveLink() {
    if (!linked_) return;
    linked_ = false;
    char target[4096];
    const ssize_t n = ::readlink(options_.linkPath->c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == slavePath_) {
      ::unlink(options_.linkPath->c_str());
    }
  }

  void ClosePty() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
    RemoveLink();
  }

  void WriteBlock(std::span<const std::uint8_t> block) {
    if (outputFd_ < 0) return;
    std::size_t done = 0;
    while (done < block.size()) {
      const ssize_t n = ::write(outputFd_, block.data() + done, block.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Fail("cannot write " + *options_.outputPath);
        ::close(outputFd_);
        outputFd_ = -1;
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }

  void Feed(const char* data, std::size_t size, Clock::time_point now) {
    for (Output& o : loader_.Receive(std::string_view(data, size))) {
      queuedBytes_ += o.bytes.size();
      queue_.push_back({std::move(o), now, std::nullopt, 0});
    }
  }

  // Writes what is due; returns the time to come back, if any.
  std::optional<Clock::time_point> PumpWrites(Clock::time_point now, bool& wantWritable) {
    wantWritable = false;
    while (master_ >= 0 && !queue_.empty()) {
      Pending& head = queue_.front();
      if (!head.due) {
        head.due =
            std::max(head.enqueued, lastDone_) + std::chrono::milliseconds(head.output.delayMs);
      }
      if (now < *head.due) return head.due;
      const std::string& bytes = head.output.bytes;
      if (head.sent < bytes.size()) {
        // The answer starts on the wire when it was due (the record's last
        // byte in), not when this loop came round to it.
        tx_.Begin(*head.due);
        const std::size_t allowed = std::min(tx_.Allowance(now), bytes.size() - head.sent);
        if (allowed == 0) return tx_.NextGroupTime(bytes.size() - head.sent);
        const ssize_t n = ::write(master_, bytes.data() + head.sent, allowed);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
          wantWritable = true;
          return std::nullopt;
        }
        if (n < 0) {
          Fail("cannot write to the pseudo-terminal");
          ClosePty();
          return std::nullopt;
        }
        tx_.Consumed(static_cast<std::size_t>(n));
        head.sent += static_cast<std::size_t>(n);
        if (head.sent < bytes.size()) continue;
      }
      answersSent_ += head.output.answers;
      const bool close = head.output.closeAfter;
      if (head.output.resetAnswer) ResetAnswered(now);
      queuedBytes_ -= bytes.size();
      queue_.pop_front();
      lastDone_ = tx_.Paced() ? std::min(now, tx_.LastByteEnd()) : now;
      tx_.Idle();
      if (close) {
        queue_.clear();
        queuedBytes_ = 0;
        closingSince_ = now;
        return CloseWhenDelivered(now);
      }
    }
    return std::nullopt;
  }

  // Closing the master at once can discard the last answer before it reaches
  // the utility; an adapter pulled out after block K has delivered K's answer.
  // So wait, in short bounded steps, until the slave side has read it.
  std::optional<Clock::time_point> CloseWhenDelivered(Clock::time_point now) {
    using namespace std::chrono_literals;
    const auto waited = now - *closingSince_;
    int unread = 0;
    const bool delivered = ::ioctl(slave_, FIONREAD, &unread) == 0 && unread == 0;
    if (waited < kMinCloseWait || (!delivered && waited < kMaxCloseWait)) return now + 10ms;
    closingSince_.reset();
    if (unplugging_) {
      unplugging_ = false;
      std::fprintf(err_, "corvane-target: board %d: the adapter was pulled out\n", board_);
      ClosePty();
      BoardGone(now);
    } else {
      std::fprintf(err_, "corvane-target: closed the pseudo-terminal after block %d\n",
                   options_.faults.closeAfterBlock);
      ClosePty();
    }
    std::fflush(err_);
    return std::nullopt;
  }

  // The jig's boards: the answer to a reset starts the board's departure, or a
  // while in which it answers nothing a capture takes.
  void ResetAnswered(Clock::time_point now) {
    const BoardPlan& plan = options_.boards;
    if (const auto& seconds =
            plan.garbageAfterReset ? plan.garbageAfterReset : plan.code2AfterReset) {
      loader_.AnswerWith(plan.garbageAfterReset ? SimulatedLoader::Answers::Garbage
                                                : SimulatedLoader::Answers::Code2);
      answersBackAt_ = now + Seconds(*seconds);
    }
    if (!plan.Leaves() || departAt_ || !loader_.Present()) return;
    const double seconds = plan.leaveAfterReset ? *plan.leaveAfterReset : *plan.unplugAfterReset;
    departAt_ =
        now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }

  void Depart(Clock::time_point now) {
    departAt_.reset();
    loader_.Leave();
    queue_.clear();
    queuedBytes_ = 0;
    if (options_.boards.unplugAfterReset) {
      // Closed once what has gone out has been read, as when the adapter is
      // pulled out after its last answer.
      unplugging_ = true;
      closingSince_ = now;
      return;
    }
    std::fprintf(err_, "corvane-target: board %d has gone\n", board_);
    std::fflush(err_);
    if (options_.boards.unplugAfterLeave) {
      unplugAt_ = now + Seconds(*options_.boards.unplugAfterLeave);
      return;
    }
    BoardGone(now);
  }

  // The adapter of a board that has gone: nothing is left to be read.
  void Unplug(Clock::time_point now) {
    unplugAt_.reset();
    std::fprintf(err_, "corvane-target: board %d: the adapter was pulled out\n", board_);
    std::fflush(err_);
    ClosePty();
    BoardGone(now);
  }

  static Clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }

  void BoardGone(Clock::time_point now) {
    const BoardPlan& plan = options_.boards;
    if (!plan.nextBoardAfter || (plan.boards > 0 && board_ >= plan.boards)) return;
    arriveAt_ = now + std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(*plan.nextBoardAfter));
  }

  void Arrive() {
    arriveAt_.reset();
    if (master_ < 0) {
      // A new adapter: a terminal of its own, linked where the last one was.
      if (!OpenPty() || !MakeLink()) return;
    }
    tx_.Idle();
    rx_.Idle();
    loader_.Arrive(options_.boards.nextId);
    ++board_;
    std::fprintf(err_, "corvane-target: board %d arrived on %s, target ID %s\n", board_,
                 slavePath_.c_str(), loader_.TargetId().c_str());
    std::fflush(err_);
  }

  // Reads on a paced line take only the bytes whose last bit would have arrived.
  std::optional<Clock::time_point> PumpPacedReads(Clock::time_point now) {
    // An idle line waits for POLLIN; the first byte then starts its way.
    if (master_ < 0 || !rx_.Paced() || rx_.IsIdle()) return std::nullopt;
    for (;;) {
      const std::size_t allowed = std::min(rx_.Allowance(now), sizeof buffer_);
      if (allowed == 0) {
        int ready = 0;
        if (::ioctl(master_, FIONREAD, &ready) != 0) ready = 1;  // unknown: a byte at a time
        if (ready <= 0) {
          // All taken: wait for POLLIN; the wire carries on from the last byte.
          rx_.Idle();
          return std::nullopt;
        }
        return rx_.NextGroupTime(static_cast<std::size_t>(ready));
      }
      const ssize_t n = ::read(master_, buffer_, allowed);
      if (n <= 0) {
        if (n < 0 && errno != EAGAIN && errno != EINTR) LineFailed();
        rx_.Idle();
        return std::nullopt;
      }
      rx_.Consumed(static_cast<std::size_t>(n));
      // Received when its last byte came in on the wire, however late this
      // loop woke to take it.
      Feed(buffer_, static_cast<std::size_t>(n), std::min(now, rx_.LastByteEnd()));
      if (static_cast<std::size_t>(n) < allowed) {
        rx_.Idle();
        return std::nullopt;
      }
    }
  }

  void LineFailed() {
    Fail("cannot read the pseudo-terminal");
    ClosePty();
  }

  // What is due now: a departure, an unplug, an arrival, the answers back.
  void RunDue(Clock::time_point now) {
    if (departAt_ && now >= *departAt_) Depart(now);
    if (unplugAt_ && now >= *unplugAt_) Unplug(now);
    if (arriveAt_ && now >= *arriveAt_) Arrive();
    if (answersBackAt_ && now >= *answersBackAt_) {
      answersBackAt_.reset();
      loader_.AnswerWith(SimulatedLoader::Answers::Loader);
    }
  }

  // What the terminal is to be polled for, and until when.
  struct Wants {
    std::optional<Clock::time_point> deadline;
    bool read = false;
    bool write = false;
  };

  // The reads and writes that are due now; then what to wait for.
  Wants Pump(Clock::time_point now) {
    Wants wants;
    bool rxWaiting = false;
    const bool mayRead = queuedBytes_ < kMaxQueuedBytes;
    if (rx_.Paced() && mayRead) {
      if (auto t = PumpPacedReads(now)) {
        Earliest(wants.deadline, *t);
        rxWaiting = true;
      }
    }
    if (closingSince_) {
      if (auto t = CloseWhenDelivered(now)) Earliest(wants.deadline, *t);
    } else if (auto t = PumpWrites(now, wants.write)) {
      Earliest(wants.deadline, *t);
    }
    // Set just now by an answer to a reset or an unplug.
    for (const auto& at : {departAt_, unplugAt_, arriveAt_, answersBackAt_}) {
      if (at) Earliest(wants.deadline, *at);
    }
    // A paced reader waiting for its next byte must not ask for POLLIN,
    // which would stay ready and spin.
    wants.read = !rxWaiting && mayRead;
    return wants;
  }

  // The terminal polled ready with revents.
  void TakeReady(short revents) {
    if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      errno = EIO;
      LineFailed();
      return;
    }
    if ((revents & POLLIN) == 0) return;
    if (rx_.Paced()) {
      rx_.Begin(Clock::now());
      return;
    }
    const ssize_t n = ::read(master_, buffer_, sizeof buffer_);
    if (n > 0) {
      Feed(buffer_, static_cast<std::size_t>(n), Clock::now());
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      LineFailed();
    }
  }

  void Loop() {
    for (;;) {
      const Clock::time_point now = Clock::now();
      RunDue(now);
      const Wants wants = Pump(now);
      pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {master_, 0, 0}};
      nfds_t count = 1;
      if (master_ >= 0) {
        if (wants.read) fds[1].events |= POLLIN;
        if (wants.write) fds[1].events |= POLLOUT;
        count = 2;
      }
      timespec timeout{};
      const int ready = ::ppoll(fds, count, Timeout(wants.deadline, timeout), nullptr);
      if (ready < 0 && errno != EINTR) {
        Fail("poll failed");
        return;
      }
      if (ready <= 0) continue;
      if (fds[0].revents != 0) return;
      if (count == 2 && fds[1].revents != 0) TakeReady(fds[1].revents);
    }
  }

  const TargetOptions& options_;
  std::FILE* out_;
  std::FILE* err_;
  SimulatedLoader loader_;
  WirePacer tx_;
  WirePacer rx_;
  int master_ = -1;
  int slave_ = -1;
  int outputFd_ = -1;
  std::string slavePath_;
  bool linked_ = false;
  std::deque<Pending> queue_;
  std::size_t queuedBytes_ = 0;
  // A peer that sends without reading our answers would grow the queue
  // without end; beyond this we stop reading until it has drained.
  static constexpr std::size_t kMaxQueuedBytes = 1 << 20;
  Clock::time_point lastDone_{};
  long long answersSent_ = 0;
  std::optional<Clock::time_point> closingSince_;
  bool unplugging_ = false;  // the close under way is an unplug after a reset
  int board_ = 1;            // the board on the line, counted from 1
  std::optional<Clock::time_point> departAt_;
  std::optional<Clock::time_point> unplugAt_;  // a board that has gone: its adapter too
  std::optional<Clock::time_point> arriveAt_;
  std::optional<Clock::time_point> answersBackAt_;  // the board answers as a loader again
  static constexpr auto kMinCloseWait = std::chrono::milliseconds(100);
  static constexpr auto kMaxCloseWait = std::chrono::milliseconds(2000);
  char buffer_[4096];
};

}  // namespace

int RunPtyTarget(const TargetOptions& options, std::FILE* out, std::FILE* err) {
  PtyTarget target(options, out, err);
  return target.Run();
}

}  // namespace corvane::target
