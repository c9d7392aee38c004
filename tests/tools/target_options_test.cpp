/*
 * Turns argument lists into options by calling ParseTargetOptions directly, without starting the
 * program. A list holds only the arguments, not the program name, and the ParseResult tells of
 * options, help, version or an error text. Bad input is kept in tables of arguments and expected
 * words, compared in one test as fragments and in others as the whole text. The usage text is held
 * against TargetOptionNames, so a name listed there but not shown is caught.
 */
#include "tools/target_options.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane::target {
namespace {

TEST(TargetOptions, DefaultsPlayAPlainTarget) {
  const ParseResult r = ParseTargetOptions({});
  ASSERT_TRUE(r.options);
  EXPECT_EQ(r.options->targetId, "1234");
  EXPECT_EQ(r.options->resetStatus, 0);
  EXPECT_FALSE(r.options->linkPath);
  // 0 is what stays when the option is not given. The command line cannot set it, since --baud 0
  // and --silent 0 are refused.
  EXPECT_EQ(r.options->baud, 0);
  EXPECT_EQ(r.options->faults.silentAnswer, 0);
}

TEST(TargetOptions, EveryOptionIsRead) {
  // The options are given together, which shows that these faults do not exclude one another.
  // Apart from 4, which --stale-sequence and --split share, the fault numbers differ, so a value
  // stored in the wrong field shows up.
  const ParseResult r = ParseTargetOptions({"--link",
                                            "/tmp/t",
                                            "--output=/tmp/o",
                                            "--id",
                                            "abcd",
                                            "--reset-status",
                                            "0x8000",
                                            "--baud",
                                            "9600",
                                            "--silent",
                                            "1",
                                            "--silent-every",
                                            "2",
                                            "--bad-checksum",
                                            "3",
                                            "--stale-sequence",
                                            "4",
                                            "--code2-first",
                                            "5",
                                            "--block-status",
                                            "6:0040",
                                            "--delay",
                                            "70",
                                            "--split",
                                            "4",
                                            "--burst",
                                            "8",
                                            "--garbage",
                                            "9",
                                            "--long-line",
                                            "10",
                                            "--close-after",
                                            "11"});
  ASSERT_TRUE(r.options) << r.error;
  const TargetOptions& o = *r.options;
  EXPECT_EQ(*o.linkPath, "/tmp/t");
  EXPECT_EQ(*o.outputPath, "/tmp/o");
  EXPECT_EQ(o.targetId, "ABCD");
  EXPECT_EQ(o.resetStatus, 0x8000);
  EXPECT_EQ(o.baud, 9600);
  const FaultPlan& f = o.faults;
  EXPECT_EQ(f.silentAnswer, 1);
  EXPECT_EQ(f.silentEvery, 2);
  EXPECT_EQ(f.badChecksumAnswer, 3);
  EXPECT_EQ(f.staleSequenceAnswer, 4);
  EXPECT_EQ(f.code2Captures, 5);
  // 6:0040 is split at the colon: 6 is the block number, and 0040 is read as hex, 64 in decimal.
  // It needs no 0x in front, though 0x8000 above has one.
  EXPECT_EQ(f.statusBlock, 6);
  EXPECT_EQ(f.statusBits, 0x0040);
  EXPECT_EQ(f.delayMs, 70);
  EXPECT_EQ(f.splitWrites, 4);
  EXPECT_EQ(f.burstAnswer, 8);
  EXPECT_EQ(f.garbageAnswer, 9);
  EXPECT_EQ(f.longLineAnswer, 10);
  EXPECT_EQ(f.closeAfterBlock, 11);
}

TEST(TargetOptions, BadInputIsAnErrorThatNamesTheProblem) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  };
  // Counts start at 1, so 0 and -3 are refused, and 2x must not be read as 2. 99999999999 is more
  // than a 32-bit int holds and must be an error, not a wrapped value. In --block-status, block 0
  // does not exist and 3:0 would set no bit. --split accepts 2 to 19, so 1 and 20 are the nearest
  // misses.
  const Case cases[] = {
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"ttyS0"}, "unknown option \"ttyS0\""},
      {{"--silent"}, "--silent needs a value"},
      {{"--silent", "0"}, "--silent expects a whole number"},
      {{"--silent", "-3"}, "--silent expects"},
      {{"--silent", "2x"}, "--silent expects"},
      {{"--delay", "99999999999"}, "--delay expects"},
      {{"--id", "12345"}, "--id expects four hex digits"},
      {{"--id", "12G4"}, "--id expects four hex digits"},
      {{"--reset-status", "12345"}, "--reset-status expects a hex status word"},
      {{"--block-status", "3"}, "--block-status expects K:BITS"},
      {{"--block-status", "0:0040"}, "--block-status expects K:BITS"},
      {{"--block-status", "3:0"}, "--block-status expects K:BITS"},
      {{"--split", "1"}, "--split expects a number of writes from 2 to 19"},
      {{"--split", "20"}, "--split expects"},
      {{"--baud", "0"}, "--baud expects"},
      {{"--link", ""}, "--link expects a path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mentions);
    const ParseResult r = ParseTargetOptions(c.args);
    EXPECT_FALSE(r.options);
    EXPECT_FALSE(r.help);
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
  }
}

// The boards one after another, as a jig or a watched folder sees them.
TEST(TargetOptions, BoardsOneAfterAnother) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // "": read
  };
  // The first six lists are accepted, the others refused. A time may be 0, unlike the counts, and
  // may have a fraction, but 1e3 is refused though C++ reads it as a number. An option that builds
  // on another is an error without it: --boards and --next-id need --next-board-after, which in
  // turn needs a board that leaves or is unplugged.
  const Case cases[] = {
      {{"--leave-after-reset", "1.5", "--next-board-after", "2.5", "--next-id", "beef", "--boards",
        "3"},
       ""},
      {{"--unplug-after-reset", "0", "--next-board-after", "0.25"}, ""},
      {{"--leave-after-reset", "0"}, ""},
      {{"--leave-after-reset", "0", "--unplug-after-leave", "4", "--next-board-after", "0.5"}, ""},
      {{"--garbage-after-reset", "3"}, ""},
      {{"--code2-after-reset", "3", "--leave-after-reset", "5"}, ""},
      {{"--unplug-after-leave", "1"}, "--unplug-after-leave needs --leave-after-reset"},
      {{"--garbage-after-reset", "1", "--code2-after-reset", "1"},
       "--garbage-after-reset and --code2-after-reset exclude each other"},
      {{"--leave-after-reset", "1", "--unplug-after-reset", "1"},
       "--leave-after-reset and --unplug-after-reset exclude each other"},
      {{"--next-board-after", "1"},
       "--next-board-after needs --leave-after-reset or --unplug-after-reset"},
      {{"--leave-after-reset", "1", "--next-id", "0002"}, "--next-id needs --next-board-after"},
      {{"--leave-after-reset", "1", "--boards", "2"}, "--boards needs --next-board-after"},
      {{"--leave-after-reset", "-1"},
       "--leave-after-reset expects seconds from 0 to 86400, got \"-1\""},
      {{"--unplug-after-reset", "1e3"},
       "--unplug-after-reset expects seconds from 0 to 86400, got \"1e3\""},
      {{"--next-board-after", "86401", "--leave-after-reset", "0"},
       "--next-board-after expects seconds from 0 to 86400, got \"86401\""},
      {{"--next-id", "xyz1"}, "--next-id expects four hex digits, got \"xyz1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseResult r = ParseTargetOptions(c.args);
    if (*c.error == '\0') {
      EXPECT_TRUE(r.options) << r.error;
    } else {
      EXPECT_FALSE(r.options);
      EXPECT_EQ(r.error, c.error);
    }
  }
  // The first list of the table once more, this time for the values it gives. 1.5 and 2.5 are
  // exact in binary, so they can be compared for equality.
  const ParseResult r = ParseTargetOptions({"--leave-after-reset", "1.5", "--next-board-after",
                                            "2.5", "--next-id", "beef", "--boards", "3"});
  ASSERT_TRUE(r.options) << r.error;
  const BoardPlan& b = r.options->boards;
  EXPECT_EQ(b.leaveAfterReset, 1.5);
  EXPECT_FALSE(b.unplugAfterReset);
  EXPECT_EQ(b.nextBoardAfter, 2.5);
  EXPECT_EQ(b.nextId, "BEEF");
  EXPECT_EQ(b.boards, 3);
  EXPECT_TRUE(b.Leaves());
}

// --name VALUE and --name=VALUE read the same; a later value overrides an
// earlier one.
TEST(TargetOptions, EveryFormReadsTheSame) {
  // The last form gives both options twice, and the ID in both spellings: 1234 and 7 come first
  // and must lose to ABCD and 3.
  const std::vector<std::vector<std::string>> forms = {
      {"--id", "abcd", "--silent", "3"},
      {"--id=abcd", "--silent=3"},
      {"--id", "1234", "--silent", "7", "--id=ABCD", "--silent", "3"},
  };
  for (const std::vector<std::string>& args : forms) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ParseResult r = ParseTargetOptions(args);
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->targetId, "ABCD");
    EXPECT_EQ(r.options->faults.silentAnswer, 3);
  }
}

// The usage errors word for word; the first one given is named.
TEST(TargetOptions, UsageErrorsInTheProgramsOwnWords) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // An unknown option is quoted as typed, with its =1, and the bad --silent 0 behind --bogus=1 is
  // not mentioned, nor is the one behind --delay 0. -v is no short form of --version, although -h
  // is one of --help.
  const Case cases[] = {
      {{"--"}, "unknown option \"--\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"--delay", "5", "--bogus=1", "--silent", "0"}, "unknown option \"--bogus=1\""},
      {{"--delay"}, "--delay needs a value"},
      {{"--help=1"}, "--help takes no value"},
      {{"--silent", "0"}, "--silent expects a whole number from 1 to 1000000000, got \"0\""},
      // The same words as corvane-flash's and the window's for a bad speed.
      {{"--baud", "x"},
       "--baud expects a speed in baud, a whole number from 1 to 100000000, got \"x\""},
      {{"--version=1"}, "--version takes no value"},
      {{"-v"}, "unknown option \"-v\""},
      {{"--delay", "0", "--silent", "0"},
       "--delay expects a whole number from 1 to 600000, got \"0\""},
      {{"--block-code", "3:0"}, "--block-code expects K:CODE, e.g. 3:9, got \"3:0\""},
      {{"--output", ""}, "--output expects a path"},
      // "--name=" is an empty value, never the next word.
      {{"--output=", "--delay", "5"}, "--output expects a path"},
      {{"--help=true"}, "--help takes no value"},
  };
  for (const Case& c : cases) {
    const ParseResult r = ParseTargetOptions(c.args);
    EXPECT_FALSE(r.options);
    // Compared whole, so a change of wording in the parser has to be made here too.
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(TargetOptions, HelpIsNotAnError) {
  // --help counts although another option comes before it, and it leaves error empty, which tells
  // it from bad usage.
  const ParseResult r = ParseTargetOptions({"--silent", "1", "--help"});
  EXPECT_TRUE(r.help);
  EXPECT_TRUE(r.error.empty());
  const std::string usage = TargetUsage("corvane-target");
  // A list kept by hand. find would also take --silent from --silent-every, so this shows only
  // that the text occurs; HelpShowsEveryOption looks for the whole name.
  for (const char* flag :
       {"--link", "--output", "--id", "--reset-status", "--baud", "--silent", "--silent-every",
        "--bad-checksum", "--stale-sequence", "--code2-first", "--block-status", "--delay",
        "--split", "--burst", "--garbage", "--long-line", "--close-after"}) {
    EXPECT_NE(usage.find(flag), std::string::npos) << flag;
  }
  EXPECT_TRUE(ParseTargetOptions({"-h"}).help);
  // help and version are separate flags, and asking for the version must not set help.
  const ParseResult version = ParseTargetOptions({"--id", "abcd", "--version"});
  EXPECT_TRUE(version.version);
  EXPECT_FALSE(version.help);
  EXPECT_TRUE(version.error.empty());
}

// --help must show every option there is but itself.
TEST(TargetOptions, HelpShowsEveryOption) {
  const std::string usage = TargetUsage("corvane-target");
  const std::vector<std::string> names = TargetOptionNames();
  // A name known to exist must be in the list; with an empty list the loop below would pass
  // without looking at anything.
  ASSERT_NE(std::find(names.begin(), names.end(), "--close-after"), names.end());
  for (const std::string& name : names) {
    if (name == "--help") continue;
    // The spaces make it a whole-name match: without the one behind, --silent would be found in
    // --silent-every. A new usage line needs two spaces before its name and one after it.
    EXPECT_NE(usage.find("  " + name + " "), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace corvane::target
