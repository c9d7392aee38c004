// The wrapper the process tests start programs with, on the shell: what it
// collects, what it passes on, and that no wait outlasts its deadline.

#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <stdexcept>

#include "tests/support/emulator.h"

namespace corvane::testing {
namespace {

ChildProcess Shell(const std::string& script, const ChildEnvironment& env = {}) {
  return ChildProcess({"/bin/sh", "-c", script}, env);
}

// More than a pipe holds on each stream: a wait that stopped reading would
// leave the program blocked on a full pipe until the deadline.
TEST(ChildProcessTest, CollectsAllOfBothStreamsAndTheExitCode) {
  auto child = Shell(
      "head -c 200000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2; exit 3");
  EXPECT_EQ(child.Wait(), 3);
  // Sizes and the one letter each, so a failure does not print half a megabyte.
  const std::string out = child.Output();
  const std::string err = child.Errors();
  EXPECT_EQ(out.size(), 200000u);
  EXPECT_EQ(out.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(err.size(), 300000u);
  EXPECT_EQ(err.find_first_not_of('e'), std::string::npos);
}

TEST(ChildProcessTest, SetsAndRemovesVariables) {
  ASSERT_EQ(::setenv("CORVANE_CHILD_GONE", "here", 1), 0);
  auto child = Shell("echo \"$CORVANE_CHILD_SET|${CORVANE_CHILD_GONE-unset}\"",
                     {{"CORVANE_CHILD_SET", "value"}, {"CORVANE_CHILD_GONE", std::nullopt}});
  ::unsetenv("CORVANE_CHILD_GONE");
  EXPECT_EQ(child.ReadLine(), "value|unset");
  EXPECT_EQ(child.Wait(), 0);
}

TEST(ChildProcessTest, LinesGoInAndComeOutInOrder) {
  ChildProcess child({"/bin/cat"});
  ASSERT_TRUE(child.WriteLine("first"));
  ASSERT_TRUE(child.WriteLine("second"));
  EXPECT_EQ(child.ReadLine(), "first");
  EXPECT_TRUE(child.WaitForOutput("second\n"));
  EXPECT_EQ(child.Output(), "second\n");  // not yet taken by ReadLine
  EXPECT_EQ(child.ReadLine(), "second");
  EXPECT_EQ(child.ReadLine(0ms), std::nullopt);
}

TEST(ChildProcessTest, WritingToAProgramThatHasEndedFailsWithoutEndingTheTest) {
  ChildProcess child({"/bin/true"});
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_FALSE(child.WriteLine("anyone there?"));
}

TEST(ChildProcessTest, AWaitEndsAtItsDeadlineAndASignalIsReported) {
  ChildProcess child({"/bin/cat"});  // runs until its stdin closes
  EXPECT_EQ(child.Wait(0ms), std::nullopt);
  EXPECT_GT(child.Pid(), 0) << "a wait that timed out leaves it running";
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), 128 + SIGTERM);
  EXPECT_EQ(child.Wait(0ms), 128 + SIGTERM) << "the status is kept";
}

TEST(ChildProcessTest, FinishKillsWhatOutlivesItsDeadline) {
  ChildProcess child({"/bin/cat"});
  ASSERT_TRUE(child.WriteLine("said"));
  ASSERT_TRUE(child.WaitForOutput("said\n"));
  const ChildProcess::Finished done = child.Finish(0ms);
  EXPECT_EQ(done.exitCode, -1);
  EXPECT_EQ(done.out, "said\n");
  EXPECT_EQ(child.Pid(), -1) << "killed and reaped";
}

TEST(ChildProcessTest, AProgramThatCannotStartIsNamedInTheError) {
  try {
    ChildProcess child({"/nonexistent/corvane-nothing"});
    if (RunningUnderQemuUser()) {
      GTEST_SKIP() << "qemu-user limit: posix_spawn's vfork is a fork there, so a failed exec "
                      "is an exit status of the child, not an error of the call";
    }
    FAIL() << "started";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/corvane-nothing"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace corvane::testing
