// Windows' words for a system error code, as the messages quote them.
#include "serial/win32_error_text.h"

#include <windows.h>

namespace corvane {

// Asks Windows for the text of a system error code, copies it and trims its end, falling back to
// the bare number when nothing is left.
std::string Win32ErrorText(unsigned long code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length != 0 && text != nullptr ? std::string(text, length) : std::string();
  // FormatMessageA allocated this buffer, so LocalFree must release it, and only after the copy
  // above.
  if (text != nullptr) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                             result.back() == ' ' || result.back() == '.')) {
    result.pop_back();
  }
  if (result.empty()) result = "Error " + std::to_string(code);
  return result;
}

}  // namespace corvane
