// Hex as the records write it: the digits, a byte as two of them, and a run
// of them read back.
#pragma once

#ifndef CORVANE_MAY_USE_PROTOCOL
#error "protocol/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <string>
#include <string_view>

namespace corvane {

// 0-9, A-F or a-f.
bool IsHexDigit(char c);
// Every character a hex digit (true for an empty text).
bool IsHexText(std::string_view text);

// Two upper-case hex characters for the low 8 bits of value.
std::string ByteToHex(int value);

// Decodes a run of hex characters. Nothing is rejected here: a character that
// is not a hex digit yields a digit outside 0-15. Callers that must not accept
// such text check the characters first (ValidateResponse does).
int HexToInt(std::string_view text);

}  // namespace corvane
