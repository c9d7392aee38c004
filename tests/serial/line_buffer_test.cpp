/*
 * Feeds bytes to a LineBuffer in chosen chunks and checks the lines that come out, so that the cut
 * at CR LF does not depend on how the bytes were split. The table cases go through FeedAll, which
 * drains the buffer after every push; the last test pushes by hand to see the state between two
 * lines.
 */
#include "serial/line_buffer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace corvane {
namespace {

std::vector<std::string> FeedAll(LineBuffer& buffer, const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  for (const auto& chunk : chunks) {
    buffer.Push(chunk.data(), chunk.size());
    while (auto line = buffer.NextLine()) lines.push_back(*line);
    // Pending means bytes not yet examined, so an unfinished line such as "tw" does not count once
    // NextLine has returned nothing.
    EXPECT_FALSE(buffer.HasPending());
  }
  return lines;
}

struct Case {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kLong(LineBuffer::kMaxLine, 'x');

class LineBufferCases : public ::testing::TestWithParam<Case> {};

TEST_P(LineBufferCases, CutsLinesAtCrLf) {
  LineBuffer buffer;
  EXPECT_EQ(FeedAll(buffer, GetParam().chunks), GetParam().lines);
}

// In CrBeforeCrLf the second CR pairs with the LF, leaving the first as the line's text.
// NulIsOrdinary gives explicit lengths because a string built from a plain literal would stop at
// the NUL.
INSTANTIATE_TEST_SUITE_P(
    LineBuffer, LineBufferCases,
    ::testing::Values(
        Case{"OneRecord", {"!1234000103400076\r\n"}, {"!1234000103400076"}},
        Case{"TwoInOneBurstInOrder", {"first\r\nsecond\r\n"}, {"first", "second"}},
        Case{"SplitOverWritesArrivesOnce", {"ab", "c", "d\r", "\n"}, {"abcd"}},
        Case{"RestKeptForNextLine", {"one\r\ntw", "o\r\n"}, {"one", "two"}},
        Case{"LoneCrAndLfStayInLine", {"a\rb\nc\n\r\r\n"}, {"a\rb\nc\n\r"}},
        Case{"CrBeforeCrLf", {"\r", "\r", "\n"}, {"\r"}},
        Case{"NulIsOrdinary", {std::string("a\0b\r\n", 5)}, {std::string("a\0b", 3)}},
        Case{"CrLfAloneIsEmptyLine", {"\r\n", "x\r\n"}, {"", "x"}},
        Case{"NoCrLfNoLine", {"abc\r", "def\n"}, {}},
        // A target streaming without CR LF: the first kMaxLine characters are
        // kept, the rest dropped; the next line is whole again.
        Case{"OverflowKeepsBound", {kLong, "yyyy", "zz\r\n", "next\r\n"}, {kLong, "next"}},
        Case{"OverflowDropsCrNotFollowedByLf", {kLong + "\r", "q\r\n"}, {kLong}},
        Case{"ExactlyAtBound", {kLong + "\r\n"}, {kLong}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineBuffer, CountsDroppedCharacters) {
  LineBuffer buffer;
  FeedAll(buffer, {kLong + "12345\r\n"});
  // Only the five digits past kMaxLine count; the CR LF that ends the line does not.
  EXPECT_EQ(buffer.Dropped(), 5u);
}

TEST(LineBuffer, ClearForgetsLineInProgressAndPendingCr) {
  LineBuffer buffer;
  FeedAll(buffer, {"old\r"});
  buffer.Clear();
  // Had the CR survived Clear, this leading LF would complete it and yield "old"; instead it is
  // ordinary text.
  EXPECT_EQ(FeedAll(buffer, {"\nnew\r\n"}), std::vector<std::string>({"\nnew"}));
}

TEST(LineBuffer, HoldsBytesAfterLineUntilAsked) {
  LineBuffer buffer;
  const std::string burst = "a\r\nb\r\nc";
  buffer.Push(burst.data(), burst.size());
  EXPECT_EQ(buffer.NextLine(), "a");
  EXPECT_TRUE(buffer.HasPending());
  EXPECT_EQ(buffer.NextLine(), "b");
  // This call takes "c" into the unfinished line, which is why nothing is pending afterwards.
  EXPECT_EQ(buffer.NextLine(), std::nullopt);
  EXPECT_FALSE(buffer.HasPending());
}

}  // namespace
}  // namespace corvane
