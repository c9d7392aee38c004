// Hex as the records write it: the digits, a byte as two of them, and a run
// of them read back.
#include "protocol/hex.h"

namespace corvane {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsHexText(std::string_view text) {
  for (const char c : text) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

std::string ByteToHex(int value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Masking as unsigned keeps both indexes within 0 to 15, even for negatives: -1 gives "FF",
  // 0x1A3 gives "A3".
  const unsigned byte = static_cast<unsigned>(value) & 0xFFu;
  return {kDigits[byte >> 4], kDigits[byte & 0x0Fu]};
}

int HexToInt(std::string_view text) {
  int result = 0;
  for (const char raw : text) {
    int c = static_cast<unsigned char>(raw);
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    // "1f" gives 1, then 1 * 16 + 15 = 31; "G" would give 16. Empty text gives 0.
    const int digit = c >= 'A' ? c - 'A' + 10 : c - '0';
    // Wraps like the 32-bit arithmetic it mirrors instead of overflowing.
    result = static_cast<int>(static_cast<unsigned>(result) * 16u + static_cast<unsigned>(digit));
  }
  return result;
}

}  // namespace corvane
