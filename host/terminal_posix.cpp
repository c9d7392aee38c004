// The streams a program writes to, on POSIX: terminals, pipes, FIFOs, files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/terminal.h"

namespace corvane {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

OpenedForAppend OpenForAppend(const std::string& path) {
  OpenedForAppend opened;
  // Not blocking in the open: a FIFO's open waits for a reader, for ever if
  // none comes. Not a controlling terminal either, should it be one.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    opened.reason = error == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)
                        ? "no program reads the FIFO"
                        : std::strerror(error);
    return opened;
  }
  // The writes block as a log's always have.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      (opened.file = ::fdopen(fd, "a")) == nullptr) {
    opened.reason = std::strerror(errno);
    ::close(fd);
  }
  return opened;
}

int WriteWhole(std::FILE* stream, std::string_view text) {
  if (std::fflush(stream) != 0) return errno != 0 ? errno : EIO;
  const int fd = fileno(stream);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    return n < 0 ? errno : EIO;
  }
  return 0;
}

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

bool SameFile(std::FILE* a, std::FILE* b) {
  struct stat sa {};
  struct stat sb {};
  if (fstat(fileno(a), &sa) != 0 || fstat(fileno(b), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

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
