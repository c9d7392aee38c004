// The one rule for showing text from outside as a line: a visible stand-in for
// what would break the line or act on a terminal.
#include "protocol/shown_line.h"

#include <cstdio>

namespace corvane {

namespace {

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The length of the well-formed UTF-8 sequence at the front of text (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF), with its code;
// 0 when the first byte starts none.
std::size_t Sequence(std::string_view text, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::string Escape(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string ShownLine(std::string_view text, ShownOn where) {
  const bool terminal = where == ShownOn::Terminal;
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t code = 0;
    const std::size_t length = Sequence(text, code);
    if (length == 0) {
      // Not UTF-8: kept as it is but on a terminal.
      if (terminal) {
        out += Escape("<0x%02X>", static_cast<unsigned char>(text.front()));
      } else {
        out.push_back(text.front());
      }
      text.remove_prefix(1);
      continue;
    }
    const bool c0 = code < 0x20 || code == 0x7F;
    if (code == '\r' || code == '\n' || (terminal && c0)) {
      AppendUtf8(out, code == 0x7F ? 0x2421 : 0x2400 + code);
    } else if (terminal && code >= 0x80 && code <= 0x9F) {
      out += Escape("<U+%04X>", static_cast<unsigned>(code));
    } else if (where == ShownOn::LogView && (code == 0x2028 || code == 0x2029)) {
      out.push_back(' ');
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace corvane
