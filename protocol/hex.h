#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Two upper-case hex characters for the low 8 bits of value.
std::string ByteToHex(int value);

// Decodes a run of hex characters. Nothing is rejected: a character that is
// not a hex digit yields a digit outside 0-15, which the record's checksum or
// sequence test then catches.
int HexToInt(std::string_view text);

}  // namespace corvane
