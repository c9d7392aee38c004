#include "serial/recv_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pty_pair.h"
#include "serial/serial_port.h"

namespace corvane {
namespace {

using testing::kDeadline;
using testing::OpenDescriptors;
using testing::PtyPair;

int Send(SerialPort& port, const std::string& s) {
  return port.SendBuffer(reinterpret_cast<const std::uint8_t*>(s.data()),
                         static_cast<int>(s.size()));
}

// Plays the window's side of the hand-off: collects the lines in order.
class Collector {
 public:
  TCRecvThread::HandOff HandOff() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lk(m_);
      lines_.push_back(line);
      cv_.notify_all();
    };
  }
  bool WaitForCount(std::size_t n) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, kDeadline, [&] { return lines_.size() >= n; });
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lk(m_);
    return lines_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// Stops and joins the thread on another thread, so that a hang fails the
// test instead of blocking it.
bool StopsPromptly(TCRecvThread& thread) {
  auto done = std::async(std::launch::async, [&] {
    thread.Terminate();
    thread.Join();
  });
  return done.wait_for(kDeadline) == std::future_status::ready;
}

struct Fixture : ::testing::Test {
  PtyPair pty;
  SerialPort port;
  Collector collected;
  void SetUp() override {
    ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
    ASSERT_EQ(port.Config(115200, 8, 'N', 0, false, false), 0);
  }
};

using RecvThreadTest = Fixture;

TEST_F(RecvThreadTest, HandsOverNonEmptyLinesInOrder) {
  TCRecvThread thread(port, collected.HandOff());
  ASSERT_TRUE(pty.Write("!1234000103400076\r\n!1234000204400077\r\n"));
  ASSERT_TRUE(pty.Write("\r\n"));  // reaches no handler
  ASSERT_TRUE(pty.Write("par"));
  ASSERT_TRUE(pty.Write("t\rof\n"));
  ASSERT_TRUE(pty.Write("line\r\n"));
  ASSERT_TRUE(pty.Write("\r\n\r\nlast\r\n"));
  ASSERT_TRUE(collected.WaitForCount(4));
  EXPECT_EQ(collected.Lines(), (std::vector<std::string>{"!1234000103400076", "!1234000204400077",
                                                         "part\rof\nline", "last"}));
}

TEST_F(RecvThreadTest, FailingHandOffDoesNotEndReception) {
  int calls = 0;
  auto handOff = collected.HandOff();
  TCRecvThread thread(port, [&](const std::string& line) {
    handOff(line);
    if (++calls == 1) throw std::runtime_error("image file read error");
    if (calls == 2) throw 42;
  });
  ASSERT_TRUE(pty.Write("one\r\n"));
  ASSERT_TRUE(collected.WaitForCount(1));
  ASSERT_TRUE(pty.Write("two\r\n"));
  ASSERT_TRUE(collected.WaitForCount(2));
  ASSERT_TRUE(pty.Write("three\r\n"));
  ASSERT_TRUE(collected.WaitForCount(3));
  EXPECT_EQ(collected.Lines(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(port.IsOpen());
}

TEST_F(RecvThreadTest, CloseWhileWaitingThenReopen) {
  TCRecvThread thread(port, collected.HandOff());
  ASSERT_TRUE(pty.Write("before\r\n"));
  ASSERT_TRUE(collected.WaitForCount(1));
  // The reader is back waiting in RecvString: closing must not hang.
  port.CloseSocket();
  EXPECT_EQ(port.LastError(), 0);
  ASSERT_TRUE(pty.Write("lost while closed\r\n"));
  ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
  ASSERT_EQ(port.Config(9600, 8, 'N', 0, false, false), 0);
  ASSERT_TRUE(pty.Write("after\r\n"));
  ASSERT_TRUE(collected.WaitForCount(2));
  EXPECT_EQ(collected.Lines(), (std::vector<std::string>{"before", "after"}));
}

TEST(SerialPortReader, WaitingRecvStringReturnsEmptyWhenClosed) {
  PtyPair pty;
  SerialPort port;
  ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
  std::promise<void> started;
  auto reader = std::async(std::launch::async, [&] {
    started.set_value();
    std::string line = port.RecvString(-1);
    return std::make_pair(line, port.LastError());
  });
  started.get_future().wait();
  // Whether or not it has reached poll yet, the close must end the call.
  port.CloseSocket();
  ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
  const auto [line, error] = reader.get();
  EXPECT_EQ(line, "");
  EXPECT_NE(error, 0);
  EXPECT_EQ(port.LastError(), 0);  // the closer's own result
}

TEST(SerialPortReader, ReaderFailuresNeverMakeTheOpenLookFailed) {
  PtyPair pty;
  SerialPort port;
  std::atomic<bool> stop{false};
  std::atomic<int> readerFailures{0};
  // A reader hammering the port, as a receive thread without pacing would.
  std::thread reader([&] {
    while (!stop.load()) {
      if (port.RecvString(0).empty() && port.LastError() == kErrNotOpen) ++readerFailures;
    }
  });
  struct Stop {
    std::atomic<bool>& stop;
    std::thread& reader;
    ~Stop() {
      stop = true;
      reader.join();
    }
  } stopReader{stop, reader};
  for (int i = 0; i < 200; ++i) {
    port.CloseSocket();
    ASSERT_EQ(port.LastError(), 0);
    // Let the reader fail on the closed port before the window opens it.
    const int failures = readerFailures.load();
    ASSERT_TRUE(testing::WaitFor([&] { return readerFailures.load() > failures; }));
    ASSERT_EQ(port.Connect(pty.SlavePath()), 0) << i;
    ASSERT_EQ(port.LastError(), 0);
    ASSERT_EQ(port.Config(115200, 8, 'N', 0, false, false), 0);
    ASSERT_EQ(port.LastError(), 0) << i;
  }
}

TEST(RecvThreadStress, ThousandCyclesOfCloseReopenAndWrite) {
  PtyPair pty;
  Collector collected;
  const int descriptors = OpenDescriptors();
  {
    SerialPort port;
    TCRecvThread thread(port, collected.HandOff());
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(port.Connect(pty.SlavePath()), 0) << i;
      ASSERT_EQ(port.Config(i % 2 ? 115200 : 9600, 8, 'N', 0, false, false), 0) << i;
      const std::string line = "line " + std::to_string(i);
      ASSERT_TRUE(pty.Write(line + "\r\n"));
      const std::string record = "rec " + std::to_string(i) + "\r\n";
      // A write while the reader is busy or waiting.
      ASSERT_EQ(Send(port, record), static_cast<int>(record.size()));
      ASSERT_EQ(pty.Read(record.size()), record) << i;
      ASSERT_TRUE(collected.WaitForCount(static_cast<std::size_t>(i) + 1)) << i;
      // The reader is in RecvString again, or about to be: close under it.
      port.CloseSocket();
      ASSERT_EQ(port.LastError(), 0);
    }
    ASSERT_TRUE(StopsPromptly(thread));
    const auto lines = collected.Lines();
    ASSERT_EQ(lines.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(lines[i], "line " + std::to_string(i));
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST(RecvThreadStress, CloseAndReopenRacingIncomingData) {
  PtyPair pty;
  const int descriptors = OpenDescriptors();
  {
    SerialPort port;
    std::atomic<int> handed{0};
    TCRecvThread thread(port, [&](const std::string&) { ++handed; });
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(port.Connect(pty.SlavePath()), 0) << i;
      ASSERT_TRUE(pty.Write("x\r\ny\r\n"));
      port.CloseSocket();
    }
    ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
    const int before = handed.load();
    ASSERT_TRUE(pty.Write("final\r\n"));
    ASSERT_TRUE(testing::WaitFor([&] { return handed.load() > before; }));
    ASSERT_TRUE(StopsPromptly(thread));
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

double ThreadCpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The CPU clock of the receive thread, learnt from inside a hand-off.
struct CpuClockHandOff {
  std::mutex m;
  std::condition_variable cv;
  bool known = false;
  clockid_t clock{};
  std::vector<std::string> lines;
  TCRecvThread::HandOff HandOff() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lk(m);
      if (!known) known = pthread_getcpuclockid(pthread_self(), &clock) == 0;
      lines.push_back(line);
      cv.notify_all();
    };
  }
  bool WaitForCount(std::size_t n) {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, kDeadline, [&] { return lines.size() >= n; });
  }
};

// CPU the receive thread uses over one second. A measurement window, not a
// wait for a condition: spinning would show up as most of that second.
double CpuOverOneSecond(clockid_t clock) {
  const double before = ThreadCpuSeconds(clock);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return ThreadCpuSeconds(clock) - before;
}

constexpr double kIdleCpuBound = 0.2;  // seconds per second; spinning is near 1

TEST(RecvThreadIdle, NoSpinWhenDeviceVanishesOrPortIsClosed) {
  auto pty = std::make_unique<PtyPair>();
  SerialPort port;
  CpuClockHandOff handOff;
  ASSERT_EQ(port.Connect(pty->SlavePath()), 0);
  TCRecvThread thread(port, handOff.HandOff());
  ASSERT_TRUE(pty->Write("hello\r\n"));
  ASSERT_TRUE(handOff.WaitForCount(1));
  ASSERT_TRUE(handOff.known);

  // The device vanishes: the slave reports POLLHUP at once, for ever.
  pty->CloseMaster();
  pty->CloseSlave();
  EXPECT_LT(CpuOverOneSecond(handOff.clock), kIdleCpuBound);
  EXPECT_TRUE(port.IsOpen());  // the window has not been told
  EXPECT_EQ(Send(port, "x"), 0);
  EXPECT_NE(port.LastError(), 0);

  // Closed by the window: the thread waits for a reopen.
  port.CloseSocket();
  EXPECT_LT(CpuOverOneSecond(handOff.clock), kIdleCpuBound);

  // A new device appears: reopening works and reception resumes.
  pty = std::make_unique<PtyPair>();
  ASSERT_EQ(port.Connect(pty->SlavePath()), 0);
  ASSERT_EQ(port.Config(115200, 8, 'N', 0, false, false), 0);
  ASSERT_TRUE(pty->Write("again\r\n"));
  ASSERT_TRUE(handOff.WaitForCount(2));
  EXPECT_EQ(handOff.lines.back(), "again");
  ASSERT_TRUE(StopsPromptly(thread));
}

// The scheduler's state of one of our threads: 'S' while it sleeps in a wait.
char ThreadState(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// A close that wakes the reader out of poll leaves a wake-up behind it; one
// never drained would make every later poll return at once.
TEST(RecvThreadIdle, StaysIdleAfterACloseThatWokeIt) {
  PtyPair pty;
  SerialPort port;
  CpuClockHandOff handOff;
  std::atomic<pid_t> tid{0};
  auto record = handOff.HandOff();
  ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
  TCRecvThread thread(port, [&](const std::string& line) {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    record(line);
  });
  for (int round = 1; round <= 3; ++round) {
    ASSERT_TRUE(pty.Write("line\r\n"));
    ASSERT_TRUE(handOff.WaitForCount(static_cast<std::size_t>(round)));
    // Back in poll, asleep, before the close comes.
    ASSERT_TRUE(testing::WaitFor([&] { return ThreadState(tid.load()) == 'S'; }));
    port.CloseSocket();
    ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
  }
  ASSERT_TRUE(handOff.known);
  EXPECT_LT(CpuOverOneSecond(handOff.clock), kIdleCpuBound);
  ASSERT_TRUE(pty.Write("still heard\r\n"));
  ASSERT_TRUE(handOff.WaitForCount(4));
  ASSERT_TRUE(StopsPromptly(thread));
}

TEST(RecvThreadIdle, ReopenAfterHangUpWithoutClosingFirstIsRefusedThenWorks) {
  auto pty = std::make_unique<PtyPair>();
  SerialPort port;
  Collector collected;
  ASSERT_EQ(port.Connect(pty->SlavePath()), 0);
  TCRecvThread thread(port, collected.HandOff());
  pty->CloseMaster();
  pty->CloseSlave();
  pty = std::make_unique<PtyPair>();
  EXPECT_EQ(port.Connect(pty->SlavePath()), kErrAlreadyOpen);
  port.CloseSocket();
  ASSERT_EQ(port.Connect(pty->SlavePath()), 0);
  ASSERT_TRUE(pty->Write("back\r\n"));
  ASSERT_TRUE(collected.WaitForCount(1));
  EXPECT_EQ(collected.Lines(), std::vector<std::string>{"back"});
}

TEST(RecvThreadVanish, HangUpIsToldOnceAfterTheLinesBeforeIt) {
  auto pty = std::make_unique<PtyPair>();
  SerialPort port;
  Collector events;  // lines and vanish notices, in the order they came
  auto record = events.HandOff();
  ASSERT_EQ(port.Connect(pty->SlavePath()), 0);
  TCRecvThread thread(port, record, {}, [&] { record("<vanished>"); });

  ASSERT_TRUE(pty->Write("last words\r\n"));
  ASSERT_TRUE(events.WaitForCount(1));
  pty->CloseMaster();  // the adapter is pulled out
  ASSERT_TRUE(events.WaitForCount(2));
  EXPECT_TRUE(port.DeviceGone());
  EXPECT_TRUE(port.IsOpen()) << "closing is the window's decision";
  // A wake-up on the gone device does not tell it again.
  port.WakeReader();

  // The window closes the port; the device comes back and is opened again.
  port.CloseSocket();
  EXPECT_FALSE(port.DeviceGone());
  pty = std::make_unique<PtyPair>();
  ASSERT_EQ(port.Connect(pty->SlavePath()), 0);
  ASSERT_TRUE(pty->Write("back again\r\n"));
  ASSERT_TRUE(events.WaitForCount(3));
  pty->CloseMaster();
  ASSERT_TRUE(events.WaitForCount(4));
  EXPECT_EQ(events.Lines(),
            (std::vector<std::string>{"last words", "<vanished>", "back again", "<vanished>"}));
  ASSERT_TRUE(StopsPromptly(thread));
  EXPECT_EQ(events.Lines().size(), 4u);
}

TEST(RecvThreadVanish, ClosingOrStoppingIsNoVanish) {
  PtyPair pty;
  SerialPort port;
  std::atomic<int> vanished{0};
  Collector collected;
  ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
  TCRecvThread thread(port, collected.HandOff(), {}, [&] { ++vanished; });
  ASSERT_TRUE(pty.Write("one\r\n"));
  ASSERT_TRUE(collected.WaitForCount(1));
  port.CloseSocket();
  ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
  ASSERT_TRUE(pty.Write("two\r\n"));
  ASSERT_TRUE(collected.WaitForCount(2));
  ASSERT_TRUE(StopsPromptly(thread));
  EXPECT_EQ(vanished.load(), 0);
}

// Stopping is prompt in every state the thread can be in.
TEST(RecvThreadStop, PromptInEveryState) {
  enum class State { WaitingOnOpenPort, PortClosed, DeviceGone, NeverOpened, HandingOver };
  for (State state : {State::WaitingOnOpenPort, State::PortClosed, State::DeviceGone,
                      State::NeverOpened, State::HandingOver}) {
    SCOPED_TRACE(static_cast<int>(state));
    PtyPair pty;
    SerialPort port;
    if (state != State::NeverOpened) {
      ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
    }
    // A hand-off that blocks until cancelled, as a window's blocking call
    // would while the window thread is busy.
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;
    bool cancelled = false;
    auto handOff = [&](const std::string&) {
      std::unique_lock<std::mutex> lk(m);
      inside = true;
      cv.notify_all();
      cv.wait(lk, [&] { return cancelled; });
    };
    auto cancel = [&] {
      std::lock_guard<std::mutex> lk(m);
      cancelled = true;
      cv.notify_all();
    };
    TCRecvThread thread(port, handOff, cancel);
    switch (state) {
      case State::PortClosed:
        port.CloseSocket();
        break;
      case State::DeviceGone:
        pty.CloseMaster();
        pty.CloseSlave();
        break;
      case State::HandingOver: {
        ASSERT_TRUE(pty.Write("busy\r\n"));
        std::unique_lock<std::mutex> lk(m);
        ASSERT_TRUE(cv.wait_for(lk, kDeadline, [&] { return inside; }));
        break;
      }
      default:
        break;
    }
    EXPECT_TRUE(StopsPromptly(thread));
    EXPECT_TRUE(thread.Terminated());
  }
}

TEST(RecvThreadStop, TerminateRightAfterStartAndDestructorJoin) {
  for (int i = 0; i < 100; ++i) {
    PtyPair pty;
    SerialPort port;
    ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
    TCRecvThread thread(port, [](const std::string&) {});
    if (i % 2) thread.Terminate();
    // The destructor stops and joins in either case.
  }
}

}  // namespace
}  // namespace corvane
