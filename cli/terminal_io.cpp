/*
 * Hides the calls whose names, flags or error codes differ between Windows and POSIX, with _WIN32
 * choosing at compile time.
 */
#include "cli/terminal_io.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace corvane::flash {

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) == 1;
#endif
}

std::tm LocalTime(std::time_t when) {
  std::tm local{};
#ifdef _WIN32
  // The two systems take these arguments in opposite order.
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  return local;
}

// Returns null when the file cannot be opened; an open stream is the caller's to close.
std::FILE* OpenForAppend(const std::string& path) {
#ifdef _WIN32
  return std::fopen(path.c_str(), "aN");
#else
  return std::fopen(path.c_str(), "ae");
#endif
}

bool IsReceiveTimeout(int error) {
#ifdef _WIN32
  return error == ERROR_TIMEOUT;
#else
  return error == ETIMEDOUT;
#endif
}

}  // namespace corvane::flash
