// The engine: its loop on a thread of its own, commands posted from another,
// the lines of a port on a pseudo-terminal, and the face's queue applied on a
// third thread while the engine goes on.

#include "host/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/disk_image_file.h"
#include "host/queued_surface.h"
#include "protocol/outgoing_records.h"
#include "protocol/response_records.h"
#include "tests/serial/pty_pair.h"
#include "tests/support/control_inspector.h"
#include "tests/support/fakes.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// An engine over a port on a pseudo-terminal, its loop on a thread of its
// own, its surface a queue that the test applies to a FakeSurface.
class EngineOnThread {
 public:
  explicit EngineOnThread(PtyPair* pty = nullptr)
      : face(nullptr), engine(face, port, std::make_unique<DiskImageFile>(), Hooks()) {
    if (pty != nullptr) {
      const std::uint64_t opened = engine.Post([pty](TargetControl& handlers) {
        handlers.SetPortSettings({pty->SlavePath(), 115200});
        handlers.OpenPort();
      });
      EXPECT_TRUE(engine.WaitUntilRan(opened, kDeadline));
    }
  }
  ~EngineOnThread() {
    stop = true;
    engine.Post([](TargetControl&) {});
    loop.join();
  }

  // Runs on the loop's thread and waits for it.
  template <typename F>
  void OnLoop(F f) {
    ASSERT_TRUE(engine.WaitUntilRan(engine.Post([&f](TargetControl& handlers) { f(handlers); }),
                                    kDeadline));
  }
  // The target in loader mode, as a capture's answer puts it.
  void Capture(PtyPair& pty) {
    engine.Post([](TargetControl& handlers) { handlers.StartCapture(); });
    ASSERT_EQ(pty.Read(kCommandRecordLength).size(),
              static_cast<std::size_t>(kCommandRecordLength));
    int seq = 0;
    OnLoop([&](TargetControl& handlers) { seq = Inspect(handlers).SeqNumber(); });
    ASSERT_TRUE(pty.Write(BuildResponseRecord("1234", seq, 3, kStatusLoaderMode) + "\r\n"));
    ASSERT_TRUE(WaitFor([&] {
      int status = 0;
      OnLoop([&](TargetControl& handlers) { status = Inspect(handlers).TargetStatus(); });
      return status == kStatusLoaderMode;
    }));
  }

  FakeSurface shown;
  QueuedSurface face;
  SerialPort port;
  Engine engine;
  std::atomic<bool> stop{false};
  std::thread::id loopThread;
  std::thread loop{[this] {
    loopThread = std::this_thread::get_id();
    engine.RunUntil([this] { return stop.load(); }, std::nullopt);
  }};

 private:
  static EngineHooks Hooks() {
    EngineHooks hooks;
    hooks.reportFailures = true;
    return hooks;
  }
};

// The loop's wait for the timer's deadline, in the roles the handlers arm it
// for: a long wait ends short of the deadline by more than the kernel's slack
// on it (a thousandth), so that the last, short wait ends on time; a short
// one is whole, and a wait never ends before its time.
TEST(Engine, AWaitForADeadlineEndsShortOfItByMoreThanTheSlack) {
  const SteadyClock::time_point now = SteadyClock::now();
  EXPECT_EQ(WaitMilliseconds(std::nullopt, now), -1) << "no deadline: no time";
  EXPECT_EQ(WaitMilliseconds(now - 1ms, now), 0) << "due: at once";
  EXPECT_EQ(WaitMilliseconds(now + 3ms, now), 3) << "a short wait is whole";
  EXPECT_EQ(WaitMilliseconds(now + std::chrono::microseconds(2500), now), 3)
      << "rounded up, never before its time";
  for (const int interval : {kCaptureIntervalMs, kRetransmitIntervalMs, kEraseWatchdogMs}) {
    SCOPED_TRACE(interval);
    const int wait = WaitMilliseconds(now + std::chrono::milliseconds(interval), now);
    EXPECT_LT(wait, interval - interval / 1000) << "ends before the slack could make it late";
    EXPECT_GT(wait, interval * 9 / 10);
  }
}

TEST(Engine, PostedCommandsRunInOrderOnTheLoopsThreadAndWakeItsWait) {
  // Open and closed: a loop waiting in the port without a deadline, and one
  // whose port can give nothing, both woken by the post alone.
  for (const bool open : {true, false}) {
    PtyPair pty;
    EngineOnThread rig(open ? &pty : nullptr);
    ASSERT_TRUE(rig.engine.WaitUntilIdle(kDeadline)) << open;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::uint64_t last = 0;
    for (int i = 0; i < 3; ++i) {
      last = rig.engine.Post([&, i](TargetControl&) {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
    ASSERT_TRUE(rig.engine.WaitUntilRan(last, kDeadline)) << open;
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2})) << open;
    for (const auto& id : threads) EXPECT_EQ(id, rig.loopThread) << open;
    EXPECT_NE(rig.loopThread, std::this_thread::get_id());
  }
}

TEST(Engine, AFailingCommandIsOneStatusLineAndTheLoopGoesOn) {
  EngineOnThread rig;
  const std::uint64_t failed =
      rig.engine.Post([](TargetControl&) { throw std::runtime_error("no such thing"); });
  ASSERT_TRUE(rig.engine.WaitUntilRan(failed, kDeadline));
  bool ranAfter = false;
  rig.OnLoop([&](TargetControl&) { ranAfter = true; });
  EXPECT_TRUE(ranAfter);
  rig.face.ApplyTo(rig.shown);
  EXPECT_EQ(rig.shown.Lines(Log::StatusLog).back(), "ERROR - no such thing");
}

// Lines from the port and the face's applying on a thread of its own at the
// same time: every line reaches the face once, in order, however the applying
// falls between them.
TEST(Engine, LinesReachTheFaceInOrderWhileAnotherThreadAppliesIt) {
  PtyPair pty;
  EngineOnThread rig(&pty);
  ASSERT_TRUE(rig.engine.WaitUntilIdle(kDeadline));
  rig.face.ApplyTo(rig.shown);
  struct Counting : FakeSurface {
    void AddLogLine(Log log, const std::string& text) override {
      if (log == Log::ResponseLog) {
        received.push_back(text.substr(text.find(' ') + 1));
        ++count;
      }
      FakeSurface::AddLogLine(log, text);
    }
    std::vector<std::string> received;
    std::atomic<int> count{0};
  } counted;
  // Lines the face skipped (a later one pushed them out) are passed on, in
  // their place.
  rig.face.SetPassed(Log::StatusLog,
                     [&](const std::string& text) { counted.AddLogLine(Log::StatusLog, text); });
  rig.face.SetPassed(Log::ResponseLog,
                     [&](const std::string& text) { counted.AddLogLine(Log::ResponseLog, text); });
  std::atomic<bool> applying{true};
  std::thread frontEnd([&] {
    while (applying.load()) {
      rig.face.ApplyTo(counted);
      std::this_thread::yield();
    }
  });
  constexpr int kLines = 2000;
  std::string burst;
  for (int i = 0; i < kLines; ++i) burst += "line " + std::to_string(i) + "\r\n";
  ASSERT_TRUE(pty.Write(burst));
  EXPECT_TRUE(WaitFor([&] { return counted.count.load() >= kLines; }));
  applying = false;
  frontEnd.join();
  rig.face.ApplyTo(counted);
  ASSERT_EQ(counted.received.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(counted.received[static_cast<std::size_t>(i)], "line " + std::to_string(i));
  }
}

// The race a face a frame behind makes on purpose: Erase pressed twice before
// the face has shown it disabled. The engine has disabled it after the first,
// so the second is ignored: one erase record goes out.
TEST(Engine, AClickAfterTheHandlersDisabledItsControlIsIgnored) {
  PtyPair pty;
  EngineOnThread rig(&pty);
  rig.Capture(pty);
  ASSERT_TRUE(rig.engine.WaitUntilIdle(kDeadline));
  pty.Drain();
  ASSERT_TRUE(rig.face.Enabled(Control::EraseAll));
  rig.face.ApplyTo(rig.shown);
  ASSERT_TRUE(rig.shown.Enabled(Control::EraseAll));  // what the operator sees

  const auto erase = [](TargetControl& handlers) { handlers.Erase(EraseKind::All); };
  const std::uint64_t first = rig.engine.Post(FromControl(rig.face, Control::EraseAll, erase));
  ASSERT_TRUE(rig.engine.WaitUntilRan(first, kDeadline));
  // The face has not been applied: the button still shows enabled.
  EXPECT_TRUE(rig.shown.Enabled(Control::EraseAll));
  EXPECT_FALSE(rig.face.Enabled(Control::EraseAll));
  const std::uint64_t second = rig.engine.Post(FromControl(rig.face, Control::EraseAll, erase));
  ASSERT_TRUE(rig.engine.WaitUntilRan(second, kDeadline));

  ASSERT_EQ(pty.Read(kCommandRecordLength).size(), static_cast<std::size_t>(kCommandRecordLength));
  ASSERT_TRUE(rig.engine.WaitUntilIdle(kDeadline));
  EXPECT_EQ(pty.Drain(), 0u) << "the second click sent a second erase";
  int seq = 0;
  rig.OnLoop([&](TargetControl& handlers) { seq = Inspect(handlers).SeqNumber(); });
  EXPECT_EQ(seq, 2);  // the capture's record and one erase
  rig.face.ApplyTo(rig.shown);
  EXPECT_FALSE(rig.shown.Enabled(Control::EraseAll));
}

// A front end slower than the engine: of a log given more lines than it
// keeps, one application gives only those it ends with (what the log shows
// is the same), and passes the status lines it skipped on for their echo.
TEST(QueuedSurfaceTest, AFloodIsAppliedAsTheLinesTheLogsEndWith) {
  struct Case {
    const char* what;
    int before;  // status lines before the clear
    int after;   // after it
    int shown;   // lines the surface is given
  };
  for (const Case& c : {Case{"few", 3, 5, 5}, Case{"flood after the clear", 50, 300, kLogKeeps},
                        Case{"flood before the clear", 300, 20, 20},
                        Case{"a full log after the clear", 300, kLogKeeps, kLogKeeps},
                        Case{"floods beyond what the queue holds", 5000, 3000, kLogKeeps}}) {
    QueuedSurface face(nullptr);
    std::vector<std::string> passed;
    face.SetPassed(Log::StatusLog, [&](const std::string& line) { passed.push_back(line); });
    for (int i = 0; i < c.before; ++i) face.AddLogLine(Log::StatusLog, "b" + std::to_string(i));
    face.ClearLog(Log::StatusLog);
    face.SetEnabled(Control::EraseAll, false);
    for (int i = 0; i < c.after; ++i) face.AddLogLine(Log::StatusLog, "a" + std::to_string(i));
    face.AddLogLine(Log::ResponseLog, "answer");

    struct Recording : FakeSurface {
      void AddLogLine(Log log, const std::string& text) override {
        if (log == Log::StatusLog) given.push_back(text);
        FakeSurface::AddLogLine(log, text);
      }
      std::vector<std::string> given;
    } shown;
    shown.memo = {"old"};
    EXPECT_EQ(face.ApplyTo(shown), static_cast<std::size_t>(c.before + c.after + 3)) << c.what;
    EXPECT_EQ(shown.given.size(), static_cast<std::size_t>(c.shown)) << c.what;
    ASSERT_EQ(shown.memo.size(), static_cast<std::size_t>(std::min(c.after, kLogKeeps))) << c.what;
    EXPECT_EQ(shown.memo.back(), "a" + std::to_string(c.after - 1)) << c.what;
    EXPECT_EQ(shown.memo.front(),
              "a" + std::to_string(c.after - static_cast<int>(shown.memo.size())))
        << c.what;
    EXPECT_EQ(shown.response, std::vector<std::string>{"answer"}) << c.what;
    EXPECT_FALSE(shown.Enabled(Control::EraseAll)) << c.what;
    // Every status line is either given or passed on, once, in order.
    std::vector<std::string> all = passed;
    all.insert(all.end(), shown.given.begin(), shown.given.end());
    std::vector<std::string> made;
    for (int i = 0; i < c.before; ++i) made.push_back("b" + std::to_string(i));
    for (int i = 0; i < c.after; ++i) made.push_back("a" + std::to_string(i));
    EXPECT_EQ(all, made) << c.what;
  }
}

}  // namespace
}  // namespace corvane::testing
