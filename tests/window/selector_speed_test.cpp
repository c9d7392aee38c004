// The Baud Rate selector's reading of its text.
#include "window/selector_speed.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {
namespace {

TEST(SpeedText, DecimalWithLeadingBlanksOtherwise9600) {
  const std::vector<std::pair<std::string, int>> cases{
      {"115200", 115200},
      {"  57600", 57600},
      {"1200", 1200},
      {"abc", 9600},
      {"", 9600},
      {"96 00", 9600},
      {"19200x", 9600},
      {"+300", 300},
      {"99999999999", 9600},
      // A number no port takes is tried all the same.
      {"0", 0},
      {"-300", 9600},
  };
  for (const auto& [text, speed] : cases) EXPECT_EQ(SelectorSpeed(text), speed) << text;
}

}  // namespace
}  // namespace corvane::testing
