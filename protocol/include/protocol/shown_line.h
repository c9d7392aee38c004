// How text from outside (what a target sent, a name a folder gave) is shown as
// one line: the one rule for the window's logs, streams and terminals.
#pragma once

#ifndef CORVANE_MAY_USE_PROTOCOL
#error "protocol/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <string>
#include <string_view>

namespace corvane {

// Where a line is shown.
enum class ShownOn {
  // A file or a pipe (--log too): the text whole, but always one line.
  File,
  // The window's logs: as in a file; the line and paragraph separators
  // (U+2028, U+2029) become blanks too, since a text view breaks lines there.
  LogView,
  // A terminal: as in a file, and nothing in it can act on the terminal.
  Terminal,
};

// text (UTF-8, as ReceivedText makes it, or a name as the system gave it) as
// one line of where. Everywhere a lone CR or LF shows as its control picture
// (U+240D, U+240A). On a terminal every other C0 control and DEL shows as its
// control picture too (U+2400 + code, U+2421), a C1 control (U+0080..U+009F)
// as "<U+009B>", and a byte that is not part of well-formed UTF-8 as "<0xE9>":
// a terminal would take the first two as commands, and may take a lone byte
// for a C1 control. Everything else is kept as it is.
std::string ShownLine(std::string_view text, ShownOn where);

}  // namespace corvane
