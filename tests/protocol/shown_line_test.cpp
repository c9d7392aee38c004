// Text from outside as one line: what a file, the window's logs and a terminal
// get of each kind of character.
#include "protocol/shown_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(ShownLine, OneLineEverywhereAndNothingThatActsOnATerminal) {
  struct Case {
    const char* what;
    std::string text;
    std::string file;
    std::string logView;
    std::string terminal;
  };
  const std::string nul("a\0b", 3);
  const std::vector<Case> cases{
      {"plain", "Device Reset", "Device Reset", "Device Reset", "Device Reset"},
      {"Latin-1 as UTF-8", "caf\u00E9\u00A0\u00FF", "caf\u00E9\u00A0\u00FF",
       "caf\u00E9\u00A0\u00FF", "caf\u00E9\u00A0\u00FF"},
      {"lone CR and LF", "a\rb\nc", "a\u240Db\u240Ac", "a\u240Db\u240Ac", "a\u240Db\u240Ac"},
      {"NUL", nul, nul, nul, "a\u2400b"},
      {"ESC and DEL", "\x1B[2J\x7F", "\x1B[2J\x7F", "\x1B[2J\x7F", "\u241B[2J\u2421"},
      // CSI, OSC, ST, DCS and NEL, and the ends of the range.
      {"C1 controls", "\u009B2J\u009D0;x\u009C\u0090\u0085\u0080\u009F",
       "\u009B2J\u009D0;x\u009C\u0090\u0085\u0080\u009F",
       "\u009B2J\u009D0;x\u009C\u0090\u0085\u0080\u009F",
       "<U+009B>2J<U+009D>0;x<U+009C><U+0090><U+0085><U+0080><U+009F>"},
      {"a byte that is no UTF-8", "by-id/\x9B\xE9x", "by-id/\x9B\xE9x", "by-id/\x9B\xE9x",
       "by-id/<0x9B><0xE9>x"},
      // An overlong CSI, a surrogate, a sequence cut short: bytes, not characters.
      {"malformed sequences", "\xC1\x9B \xED\xA0\x80 \xE2\x82", "\xC1\x9B \xED\xA0\x80 \xE2\x82",
       "\xC1\x9B \xED\xA0\x80 \xE2\x82", "<0xC1><0x9B> <0xED><0xA0><0x80> <0xE2><0x82>"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a\u2028b\u2029c", "a b c",
       "a\u2028b\u2029c"},
      {"beyond the BMP", "\U0001F50C", "\U0001F50C", "\U0001F50C", "\U0001F50C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShownLine(c.text, ShownOn::File), c.file);
    EXPECT_EQ(ShownLine(c.text, ShownOn::LogView), c.logView);
    EXPECT_EQ(ShownLine(c.text, ShownOn::Terminal), c.terminal);
  }
}

}  // namespace
}  // namespace corvane
