#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/terminal.h"

namespace corvane {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

std::FILE* OpenForAppend(const std::string& path) { return std::fopen(path.c_str(), "ae"); }

// A terminal that says it is dumb would print the sequences as text.
bool EnableCursorMovement(std::FILE* stream) {
  const char* term = std::getenv("TERM");
  return IsTerminal(stream) && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

// A POSIX program keeps the terminal it was started from.
std::FILE* ConsoleStream(std::FILE* stream) { return stream; }

std::optional<int> TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

}  // namespace corvane
