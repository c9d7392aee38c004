#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/terminal.h"

namespace corvane {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool SameFile(std::FILE* a, std::FILE* b) {
  struct stat sa {};
  struct stat sb {};
  if (fstat(fileno(a), &sa) != 0 || fstat(fileno(b), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::FILE* OpenForAppend(const std::string& path) { return std::fopen(path.c_str(), "ae"); }

// A terminal that says it is dumb would print the sequences as text.
bool EnableCursorMovement(std::FILE* stream) {
  const char* term = std::getenv("TERM");
  return IsTerminal(stream) && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

std::optional<int> TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

}  // namespace corvane
