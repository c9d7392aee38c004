// The corvane-target program itself: its pseudo-terminal, link, output file,
// summary, signals and exit codes.

#include "target_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "corvane_version.h"
#include "protocol/response_records.h"
#include "record_builder.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> LinkTarget(const std::string& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec) return std::nullopt;
  return target.string();
}

// Sends one record and returns the answer as the utility would validate it.
ResponseCheck Exchange(PtyClient& pty, const std::string& record, std::uint16_t sequence) {
  EXPECT_TRUE(pty.Send(record));
  const std::optional<std::string> line = pty.ReadLine();
  if (!line) {
    ADD_FAILURE() << "no answer to " << record;
    return {};
  }
  return ValidateResponse(*line, sequence);
}

TEST(TargetProcess, PlaysAWholeRunAndWritesTheImage) {
  TempFolder dir;
  const std::string link = dir / "target";
  const std::string output = dir / "received.bin";
  TargetProcess target({"--link", link, "--output", output});
  ASSERT_TRUE(target.Started()) << target.err;
  EXPECT_EQ(target.SlavePath().rfind("/dev/", 0), 0u) << target.SlavePath();
  EXPECT_EQ(LinkTarget(link), target.SlavePath());

  PtyClient pty(link);
  ASSERT_TRUE(pty.IsOpen());
  std::string image;
  ResponseCheck r = Exchange(pty, CommandRecord(1, 3), 1);
  EXPECT_TRUE(r.accepted) << r.rejection;
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.status, 0x4000);
  r = Exchange(pty, CommandRecord(2, 6), 2);
  EXPECT_EQ(r.code, 6);
  for (int i = 0; i < 5; ++i) {
    const Block block = PatternBlock(i);
    image.append(block.begin(), block.end());
    const auto seq = static_cast<std::uint16_t>(i + 1);
    r = Exchange(pty, DataRecord(seq, block), seq);
    EXPECT_TRUE(r.accepted) << r.rejection;
    EXPECT_EQ(r.status, 0x4010);
  }
  r = Exchange(pty, CommandRecord(6, 9), 6);
  EXPECT_EQ(r.code, 9);
  EXPECT_EQ(r.status, 0);

  const TargetProcess::Finished done = target.Stop(SIGTERM);
  EXPECT_EQ(done.exitCode, 0) << done.err;
  EXPECT_EQ(TargetProcess::SummaryLine(done.out),
            "corvane-target: 8 records received, 8 answers sent, 0 faults injected, 5 blocks "
            "written");
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(output), image);
}

TEST(TargetProcess, StopsOnInterruptAndHangUpToo) {
  for (const int sig : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    TargetProcess target({});
    ASSERT_TRUE(target.Started()) << target.err;
    {
      PtyClient pty(target.SlavePath());
      EXPECT_TRUE(Exchange(pty, CommandRecord(1, 3), 1).accepted);
    }
    const TargetProcess::Finished done = target.Stop(sig);
    EXPECT_EQ(done.exitCode, 0);
    EXPECT_EQ(TargetProcess::SummaryLine(done.out),
              "corvane-target: 1 records received, 1 answers sent, 0 faults injected, 0 blocks "
              "written");
  }
}

TEST(TargetProcess, KeepsServingWhenTheUtilityClosesAndReopensThePort) {
  TargetProcess target({});
  ASSERT_TRUE(target.Started()) << target.err;
  for (std::uint16_t seq = 1; seq <= 3; ++seq) {
    PtyClient pty(target.SlavePath());
    EXPECT_TRUE(Exchange(pty, CommandRecord(seq, 3), seq).accepted);
  }
  EXPECT_EQ(target.Stop().exitCode, 0);
}

TEST(TargetProcess, BadUsageExitsWithStatusTwoAndAClearMessage) {
  const std::vector<std::vector<std::string>> cases = {{"--frobnicate"},     {"--silent"},
                                                       {"--silent", "zero"}, {"--id", "12"},
                                                       {"--split", "1"},     {"/dev/ttyS0"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    TargetProcess target(args);
    const TargetProcess::Finished done = target.Wait();
    EXPECT_EQ(done.exitCode, 2);
    EXPECT_TRUE(done.out.empty()) << done.out;
    EXPECT_EQ(done.err.rfind("corvane-target: ", 0), 0u) << done.err;
    EXPECT_NE(done.err.find("\nTry 'corvane-target --help'.\n"), std::string::npos) << done.err;
  }
  TargetProcess help({"--help"});
  const TargetProcess::Finished done = help.Wait();
  EXPECT_EQ(done.exitCode, 0);
  EXPECT_EQ(done.out.rfind("usage: corvane-target", 0), 0u);
  TargetProcess version({"--version"});
  const TargetProcess::Finished printed = version.Wait();
  EXPECT_EQ(printed.exitCode, 0);
  EXPECT_EQ(printed.out, std::string("corvane-target ") + CORVANE_VERSION + "\n");
}

TEST(TargetProcess, NeverReplacesAFileThatIsNotALink) {
  TempFolder dir;
  const std::string path = dir / "precious";
  std::ofstream(path) << "keep me";
  TargetProcess target({"--link", path});
  const TargetProcess::Finished done = target.Wait();
  EXPECT_EQ(done.exitCode, 1);
  EXPECT_NE(done.err.find("not a symbolic link"), std::string::npos) << done.err;
  EXPECT_EQ(ReadFile(path), "keep me");
}

TEST(TargetProcess, ReplacesAStaleLinkAndRemovesOnlyItsOwn) {
  TempFolder dir;
  const std::string link = dir / "target";
  fs::create_symlink("/nonexistent/left-over", link);
  TargetProcess first({"--link", link});
  ASSERT_TRUE(first.Started()) << first.err;
  EXPECT_EQ(LinkTarget(link), first.SlavePath());
  // A second run takes the name over; the first must not remove it on exit.
  TargetProcess second({"--link", link});
  ASSERT_TRUE(second.Started()) << second.err;
  EXPECT_EQ(LinkTarget(link), second.SlavePath());
  EXPECT_EQ(first.Stop().exitCode, 0);
  EXPECT_EQ(LinkTarget(link), second.SlavePath());
  EXPECT_EQ(second.Stop().exitCode, 0);
  EXPECT_FALSE(LinkTarget(link));
}

TEST(TargetProcess, CloseAfterBlockPullsTheAdapterOut) {
  TempFolder dir;
  const std::string link = dir / "target";
  TargetProcess target({"--link", link, "--close-after", "2"});
  ASSERT_TRUE(target.Started()) << target.err;
  PtyClient pty(link);
  EXPECT_TRUE(Exchange(pty, CommandRecord(1, 3), 1).accepted);
  EXPECT_TRUE(Exchange(pty, DataRecord(1, PatternBlock(1)), 1).accepted);
  EXPECT_TRUE(Exchange(pty, DataRecord(2, PatternBlock(2)), 2).accepted);
  EXPECT_TRUE(pty.HungUp());
  // The device is gone, and with it the name, while the program runs on.
  for (const auto deadline = SteadyClock::now() + kProcessDeadline;
       fs::is_symlink(link) && SteadyClock::now() < deadline;) {
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 10);
  }
  EXPECT_FALSE(fs::is_symlink(link));
  const TargetProcess::Finished done = target.Stop();
  EXPECT_EQ(done.exitCode, 0);
  EXPECT_EQ(TargetProcess::SummaryLine(done.out),
            "corvane-target: 3 records received, 3 answers sent, 1 faults injected, 2 blocks "
            "written");
}

// Waits until the link is there (leads to a terminal) or gone, as wanted.
bool LinkBecomes(const std::string& link, bool there) {
  for (const auto deadline = SteadyClock::now() + kProcessDeadline;
       SteadyClock::now() < deadline;) {
    if (fs::exists(link) == there) return true;
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 10);
  }
  return false;
}

// Waits until the program's stderr holds text.
bool SaysOnStderr(ChildProcess& process, const std::string& text) {
  for (const auto deadline = SteadyClock::now() + kProcessDeadline;
       SteadyClock::now() < deadline;) {
    if (process.Errors().find(text) != std::string::npos) return true;
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 10);
  }
  return false;
}

// A jig's boards: the first leaves a while after its reset, and the next one
// arrives on the same terminal, new, with its own target ID.
TEST(TargetProcess, TheNextBoardArrivesOnTheJigAfterTheLastOneLeft) {
  TargetProcess target({"--leave-after-reset", "0.1", "--next-board-after", "0.2", "--next-id",
                        "5678", "--boards", "2"});
  ASSERT_TRUE(target.Started()) << target.err;
  PtyClient pty(target.SlavePath());
  EXPECT_TRUE(Exchange(pty, CommandRecord(1, 3), 1).accepted);
  EXPECT_EQ(Exchange(pty, CommandRecord(2, 9), 2).code, 9);
  ASSERT_TRUE(SaysOnStderr(target, "corvane-target: board 1 has gone\n")) << target.Errors();
  // Sent to a jig with no board: nobody hears it.
  ASSERT_TRUE(pty.Send(CommandRecord(3, 3)));
  ASSERT_TRUE(SaysOnStderr(
      target, "corvane-target: board 2 arrived on " + target.SlavePath() + ", target ID 5678\n"))
      << target.Errors();
  const std::optional<std::string> answer = [&] {
    EXPECT_TRUE(pty.Send(CommandRecord(4, 3)));
    return pty.ReadLine();
  }();
  ASSERT_TRUE(answer);
  const ResponseCheck r = ValidateResponse(*answer, 4);
  EXPECT_TRUE(r.accepted) << r.rejection;
  EXPECT_EQ(answer->substr(0, 5), "!5678") << *answer;
  const TargetProcess::Finished done = target.Stop();
  EXPECT_EQ(TargetProcess::SummaryLine(done.out),
            "corvane-target: 3 records received, 3 answers sent, 0 faults injected, 0 blocks "
            "written");
}

// A watched folder's boards: the adapter is pulled out after the reset (its
// link goes, its terminal hangs up) and another is plugged in a while later,
// on a terminal of its own under the same link.
TEST(TargetProcess, AnotherAdapterIsPluggedInAfterTheLastOneWasPulledOut) {
  TempFolder dir;
  const std::string link = dir / "board-1";
  TargetProcess target(
      {"--link", link, "--unplug-after-reset", "0", "--next-board-after", "0.2", "--boards", "2"});
  ASSERT_TRUE(target.Started()) << target.err;
  {
    PtyClient pty(link);
    EXPECT_TRUE(Exchange(pty, CommandRecord(1, 3), 1).accepted);
    EXPECT_EQ(Exchange(pty, CommandRecord(2, 9), 2).code, 9);
    EXPECT_TRUE(pty.HungUp());
  }
  ASSERT_TRUE(LinkBecomes(link, false));
  ASSERT_TRUE(LinkBecomes(link, true));
  {
    PtyClient pty(link);
    const ResponseCheck r = Exchange(pty, CommandRecord(1, 3), 1);
    EXPECT_TRUE(r.accepted) << r.rejection;
    EXPECT_EQ(Exchange(pty, CommandRecord(2, 9), 2).code, 9);
    EXPECT_TRUE(pty.HungUp());
  }
  // Two boards in all: the link goes and stays away.
  ASSERT_TRUE(LinkBecomes(link, false));
  const TargetProcess::Finished done = target.Stop();
  EXPECT_EQ(done.exitCode, 0);
  EXPECT_NE(done.err.find("corvane-target: board 2: the adapter was pulled out"), std::string::npos)
      << done.err;
}

// Only a lower bound: a paced line can never be faster than the wire, however
// loaded the machine is.
TEST(TargetProcess, PacingHoldsBothDirectionsToTheBaudRate) {
  TargetProcess target({"--baud", "9600"});
  ASSERT_TRUE(target.Started()) << target.err;
  PtyClient pty(target.SlavePath());
  const auto start = SteadyClock::now();
  std::size_t bytes = 0;
  for (std::uint16_t seq = 1; seq <= 6; ++seq) {
    const std::string record = DataRecord(seq, PatternBlock(seq));
    EXPECT_TRUE(Exchange(pty, record, seq).accepted);
    bytes += record.size() + 19;
  }
  const auto elapsed = SteadyClock::now() - start;
  // 10 bits a byte at 9600 baud: 456 bytes take 475 ms on the wire.
  EXPECT_GE(elapsed, std::chrono::microseconds(bytes * 10 * 1'000'000 / 9600));
  // Waiting for the wire is sleeping in poll, not spinning: a spinning target
  // would use about as much CPU as time passed; load can only lower that.
  if (const auto cpu = CpuTime(target.Pid())) {
    EXPECT_LT(*cpu, elapsed / 4) << "CPU used while pacing";
  }
  EXPECT_EQ(target.Stop().exitCode, 0);
}

}  // namespace
}  // namespace corvane::testing
