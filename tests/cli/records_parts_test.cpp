// The parts that give every board its record however corvane-flash ends: the
// ledger of the boards in progress, the checked outputs, and the signal
// watcher's first, second and third signal.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/checked_output.h"
#include "cli/exit_status.h"
#include "cli/ledger.h"
#include "host/interrupt_watch.h"
#include "host/terminal.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace corvane::flash {
namespace {

using namespace std::chrono_literals;

struct Written {
  std::vector<BoardReport> records;
  std::vector<std::vector<BoardReport>> closes;
  std::vector<Tally> tallies;
};

Ledger::Writers Writing(Written& w, bool eachAsItEnds) {
  Ledger::Writers writers;
  if (eachAsItEnds) writers.record = [&w](const BoardReport& b) { w.records.push_back(b); };
  writers.close = [&w](const std::vector<BoardReport>& kept, const Tally& t) {
    w.closes.push_back(kept);
    w.tallies.push_back(t);
  };
  writers.status = [](const std::vector<BoardReport>&, const Tally& t) {
    return t.interrupted > 0 ? 130 : 0;
  };
  return writers;
}

Report Ended(Outcome outcome) {
  Report r;
  r.outcome = outcome;
  return r;
}

// A board still in progress when the ledger closes gets its record then, as
// interrupted, with what was known of it; the close is written once, and
// nothing after it.
TEST(Ledger, TheBoardsInProgressAreRecordedAtTheCloseAndOnlyOnce) {
  for (const bool eachAsItEnds : {true, false}) {
    SCOPED_TRACE(eachAsItEnds ? "a station" : "records kept to the end");
    Written w;
    Ledger ledger;
    ledger.SetWriters(Writing(w, eachAsItEnds));
    const Ledger::Board done = ledger.Begin("A");
    const Ledger::Board going = ledger.Begin("B");
    Report sofar;
    sofar.targetId = "1234";
    sofar.blocks = 5;
    ledger.Update(going, sofar);
    ledger.End(done, Ended(Outcome::Complete));
    EXPECT_EQ(w.records.size(), eachAsItEnds ? 1u : 0u);

    EXPECT_EQ(ledger.Close("Interrupted by SIGHUP"), 130);
    EXPECT_EQ(ledger.Close("again"), 130) << "the same status";
    ledger.End(going, Ended(Outcome::Complete));
    ledger.End(ledger.Begin("C"), Ended(Outcome::Complete));

    ASSERT_EQ(w.closes.size(), 1u);
    const std::vector<BoardReport> all =
        eachAsItEnds ? w.records : w.closes.front();  // in the order begun
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].port, "A");
    EXPECT_EQ(all[0].report.outcome, Outcome::Complete);
    EXPECT_EQ(all[1].port, "B");
    EXPECT_EQ(all[1].report.outcome, Outcome::Interrupted);
    EXPECT_EQ(all[1].report.reason, "Interrupted by SIGHUP");
    EXPECT_EQ(all[1].report.targetId, "1234");
    EXPECT_EQ(all[1].report.blocks, 5);
    EXPECT_EQ(w.tallies.front().complete, 1);
    EXPECT_EQ(w.tallies.front().interrupted, 1);
  }
}

class CheckedOutput : public ::testing::Test {
 protected:
  void SetUp() override { IgnoreBrokenPipe(); }
  void TearDown() override { OutputChecks::Process().Forget(); }
};

#ifndef _WIN32
// A stream that fails is told once and takes nothing more; only one that
// holds what the line keeps stops the work.
TEST_F(CheckedOutput, AFailureIsToldOnceAndStopsOnlyWhatMust) {
  struct Case {
    const char* what;
    bool stops;
    const char* message;
  };
  const Case cases[] = {
      {"the log", false, "the log could not be written: No space left on device"},
      {"the records", true, "the records could not be written: Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OutputChecks& checks = OutputChecks::Process();
    checks.Forget();
    std::FILE* stream = nullptr;
    int ends[2] = {-1, -1};
    if (c.stops) {
      ASSERT_EQ(::pipe(ends), 0);
      ::close(ends[0]);  // the reader has gone
      stream = ::fdopen(ends[1], "w");
    } else {
      stream = std::fopen("/dev/full", "w");
    }
    ASSERT_NE(stream, nullptr);
    std::vector<std::string> stops;
    checks.Watch(stream, c.what, c.stops);
    checks.OnStop([&stops](const std::string& message) { stops.push_back(message); });

    EXPECT_FALSE(WriteOut(stream, "a record\n"));
    EXPECT_FALSE(WriteOut(stream, "another\n"));
    EXPECT_EQ(checks.TakeMessages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(checks.TakeMessages().empty()) << "told once";
    EXPECT_EQ(checks.FirstFailure(), c.message);
    EXPECT_EQ(stops, c.stops ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    std::fclose(stream);
  }
}

// The first signal wakes; a second runs the program's reaction to it on a
// thread of its own; a third, or a second without a reaction, ends the
// process at once. The program's own stop is no signal.
TEST(InterruptWatchDeathTest, FirstSecondAndThirdSignal) {
  enum class Again { None, Exits, Hangs };
  struct Case {
    const char* what;
    bool stoppedFirst;
    Again again;
    int signals;
    int exitCode;
    const char* said;  // on stderr
  };
  const Case cases[] = {
      {"a second without a reaction", false, Again::None, 2, 130, "Interrupted"},
      {"a second runs the reaction", false, Again::Exits, 2, 42, ""},
      {"a third while it hangs", false, Again::Hangs, 3, 130, "Interrupted"},
      {"a stop, then the first signal", true, Again::Exits, 1, 0, ""},
  };
  // Waits for the condition, at most 10 s.
  const auto waitFor = [](const auto& condition) {
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         !condition() && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(1ms);
    }
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          std::atomic<int> interrupted{0};
          std::atomic<bool> againRan{false};
          InterruptWatch watch([&interrupted] { ++interrupted; });
          if (c.again != Again::None) {
            watch.OnSignalAgain([&] {
              againRan = true;
              if (c.again == Again::Exits) std::_Exit(42);
              for (;;) std::this_thread::sleep_for(1h);
            });
          }
          if (c.stoppedFirst) watch.Stop("the records could not be written: Broken pipe");
          // Each signal is sent once the one before was taken: two pending
          // would be one.
          ::kill(::getpid(), SIGINT);
          waitFor([&] { return watch.Signal() == SIGINT; });
          if (c.signals >= 2) {
            ::kill(::getpid(), SIGINT);
            waitFor([&] { return againRan.load(); });
          }
          if (c.signals >= 3) {
            ::kill(::getpid(), SIGINT);
            waitFor([] { return false; });
          }
          const bool right = watch.Interrupted() && interrupted == 1 && watch.Signal() == SIGINT &&
                             watch.Cause() == "the records could not be written: Broken pipe";
          std::_Exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(c.exitCode), c.said)
        << c.what;
  }
}
#endif

}  // namespace
}  // namespace corvane::flash
