// The streams a program writes to, on Windows: consoles, pipes and files.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "host/terminal.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace corvane {

namespace {

// The handle still belongs to the stream, so callers must not close it.
HANDLE ConsoleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

OpenedForAppend OpenForAppend(const std::string& path) {
  OpenedForAppend opened;
  opened.file = std::fopen(path.c_str(), "aN");
  if (opened.file == nullptr) opened.reason = std::strerror(errno);
  return opened;
}

int WriteWhole(std::FILE* stream, std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0) {
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

// Windows has no SIGPIPE: a write to a pipe without reader fails as it is.
void IgnoreBrokenPipe() {}

// A process has one console; files are known by their volume and index. A
// pipe cannot be told apart from another: said twice rather than lost.
bool SameFile(std::FILE* a, std::FILE* b) {
  const HANDLE ha = ConsoleOf(a);
  const HANDLE hb = ConsoleOf(b);
  DWORD mode = 0;
  if (GetConsoleMode(ha, &mode) && GetConsoleMode(hb, &mode)) return true;
  BY_HANDLE_FILE_INFORMATION ia{};
  BY_HANDLE_FILE_INFORMATION ib{};
  if (GetFileType(ha) != FILE_TYPE_DISK || GetFileType(hb) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(ha, &ia) || !GetFileInformationByHandle(hb, &ib)) {
    return false;
  }
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// Consoles since Windows 10 follow the sequences once asked to; older ones
// refuse the mode.
bool EnableCursorMovement(std::FILE* stream) {
  const HANDLE console = ConsoleOf(stream);
  DWORD mode = 0;
  // GetConsoleMode also fails for a stream redirected to a file or pipe.
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// Without a redirection a window program's standard streams lead nowhere:
// it attaches to its parent's console, if there is one (or it already has),
// and writes there.
std::FILE* ConsoleStream(std::FILE* stream) {
  const DWORD which = stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  const HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) return stream;
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) {
    return nullptr;
  }
  return std::freopen("CONOUT$", "w", stream);
}

std::optional<int> TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(ConsoleOf(stream), &info)) return std::nullopt;
  // The visible window, not the wider scroll buffer; both edges are inclusive, so 0 to 119 is 120
  // columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return columns;
}

}  // namespace corvane
