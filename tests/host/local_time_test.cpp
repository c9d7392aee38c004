// The local time as a station's records give it: ISO 8601 to the second with
// the offset from UTC that held at that instant.

#include "host/local_time.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace corvane {
namespace {

// 2026-12-24T10:30:02Z and 2026-07-01T10:00:00Z.
constexpr std::time_t kWinter = 1798108202;
constexpr std::time_t kSummer = 1782900000;

TEST(IsoLocalTime, IsoFormatWithTheOffsetOfThatInstant) {
  const std::string text = IsoLocalTime(kWinter);
  ASSERT_EQ(text.size(), 25u) << text;
  for (const std::size_t at : {4u, 7u}) EXPECT_EQ(text[at], '-') << text;
  EXPECT_EQ(text[10], 'T') << text;
  for (const std::size_t at : {13u, 16u, 22u}) EXPECT_EQ(text[at], ':') << text;
  EXPECT_TRUE(text[19] == '+' || text[19] == '-') << text;
  // The local clock reading less the offset is the instant itself.
  const std::tm local = LocalTime(kWinter);
  const long offset = UtcOffsetSeconds(kWinter, local);
  const long hhmm = (offset < 0 ? -offset : offset) / 60;
  char expected[40];
  std::snprintf(expected, sizeof expected, "%c%02ld:%02ld", offset < 0 ? '-' : '+', hhmm / 60,
                hhmm % 60);
  EXPECT_EQ(text.substr(19), expected);
}

#ifndef _WIN32
// Zones east and west, with and without summer time, and half hours.
TEST(IsoLocalTime, EachZoneItsOwnOffset) {
  struct Case {
    const char* zone;
    std::time_t when;
    const char* text;
  };
  const Case cases[] = {
      {"UTC0", kWinter, "2026-12-24T10:30:02+00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kWinter, "2026-12-24T11:30:02+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kSummer, "2026-07-01T12:00:00+02:00"},
      {"<-0330>3:30", kWinter, "2026-12-24T07:00:02-03:30"},
      {"<+0545>-5:45", kSummer, "2026-07-01T15:45:00+05:45"},
  };
  const char* before = std::getenv("TZ");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  for (const Case& c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    EXPECT_EQ(IsoLocalTime(c.when), c.text) << c.zone;
  }
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}
#endif

}  // namespace
}  // namespace corvane
