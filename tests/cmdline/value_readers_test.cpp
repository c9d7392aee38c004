// The command lines' value readers: what each takes and what it refuses.
#include "cmdline/value_readers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cmdline/usage_error.h"

namespace corvane::cmdline {
namespace {

template <class T>
struct ReaderCase {
  const char* text;
  std::optional<T> value;
};

TEST(ValueReaders, Speed) {
  const ReaderCase<int> cases[] = {
      {" 57600", 57600},
      {"+300", 300},
      {"100000000", 100'000'000},
      {"100000001", {}},
      {"0", {}},
      {"abc", {}},
      {"", {}},
      {"-300", {}},
      {"9600 ", {}},
      {"99999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadSpeed(c.text), c.value) << c.text;
  EXPECT_EQ(ParseSpeed("0"), 0) << "the number, usable or not";
}

TEST(ValueReaders, Seconds) {
  const ReaderCase<double> cases[] = {
      {"30", 30.0}, {"0.5", 0.5}, {"0", 0.0},    {"86400", 86'400.0}, {"86401", {}}, {"-1", {}},
      {"1e3", {}},  {"", {}},     {"1.5.2", {}}, {".", {}},           {" 3", {}},    {"inf", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadSeconds(c.text), c.value) << c.text;
}

TEST(ValueReaders, CountsAndHex) {
  const ReaderCase<int> counts[] = {{"1", 1},   {"19", 19}, {"20", {}}, {"0", {}},
                                    {"+3", {}}, {"-3", {}}, {"2x", {}}, {"", {}}};
  for (const auto& c : counts) EXPECT_EQ(ReadCount(c.text, 19), c.value) << c.text;
  const ReaderCase<int> words[] = {{"8000", 0x8000}, {"0x0040", 0x40}, {"ffff", 0xffff},
                                   {"12345", {}},    {"0x", {}},       {"-1", {}},
                                   {"12G4", {}},     {"", {}}};
  for (const auto& c : words) EXPECT_EQ(ReadHexWord(c.text), c.value) << c.text;
  EXPECT_EQ(ReadHexDigits("beef", 4), "BEEF");
  EXPECT_FALSE(ReadHexDigits("bee", 4));
  EXPECT_FALSE(ReadHexDigits("xyz1", 4));
}

TEST(ValueReaders, NameLists) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(ReadNameList("a, b ,\tc", ','), (Names{"a", "b", "c"}));
  EXPECT_EQ(ReadNameList("COM 1", ','), (Names{"COM 1"}));
  for (const char* text : {"a,,b", "a,", ",a", " "}) EXPECT_FALSE(ReadNameList(text, ',')) << text;
}

enum class Kind { A, B, C };
constexpr Word<Kind> kKinds[] = {{"all", Kind::A}, {"program", Kind::B}, {"data", Kind::C}};

TEST(ValueReaders, WordsFromAList) {
  EXPECT_EQ(ReadWord("program", kKinds), Kind::B);
  EXPECT_FALSE(ReadWord("Program", kKinds));
  EXPECT_EQ(WordChoices(kKinds), "all, program or data");
  EXPECT_EQ(WordChoices(kKinds, true), "all|program|data");
  try {
    WordValue("--erase", "flash", kKinds);
    ADD_FAILURE() << "refused";
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "--erase expects all, program or data, got \"flash\"");
  }
}

}  // namespace
}  // namespace corvane::cmdline
