/*
 * Reads an image from disk front to back, through a file descriptor on POSIX systems and a handle
 * on Windows. Opening closes whatever was open before, checks what the path names, and records the
 * size and modification time. Reads then move forward through the file, and a later check compares
 * the open file's current size and time with the recorded ones. A failed open leaves the object
 * closed, with a size of -1.
 */
#include "control/image_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#endif

namespace corvane {

#ifndef _WIN32

namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

}  // namespace

DiskImageFile::OpenResult DiskImageFile::Open(const std::string& path) {
  Close();
  // Judged by name first: opening a device can have effects of its own, and
  // opening a FIFO would wait for a writer.
  struct stat named {};
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &named) != 0) return {OpenStatus::CannotOpen, Reason(errno)};
  if (!S_ISREG(named.st_mode)) return {OpenStatus::NotRegularFile, {}};
  // Non-blocking all the same, and judged again by the descriptor: the path
  // may have been replaced by something else in between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {OpenStatus::CannotOpen, Reason(errno)};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    // errno is copied first because close may overwrite it, and the reason must be that of fstat.
    const int error = errno;
    ::close(fd);
    return {OpenStatus::CannotOpen, Reason(error)};
  }
  if (!S_ISREG(opened.st_mode)) {
    ::close(fd);
    return {OpenStatus::NotRegularFile, {}};
  }
  // Only O_NONBLOCK is cleared; the other status flags are kept as they were.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return {OpenStatus::CannotOpen, Reason(error)};
  }
  // The members are set only after every check has passed, so an earlier return leaves the state
  // that Close set.
  fd_ = fd;
  size_ = static_cast<std::int64_t>(opened.st_size);
  mtimeSeconds_ = static_cast<std::int64_t>(opened.st_mtim.tv_sec);
  mtimeFraction_ = static_cast<std::int64_t>(opened.st_mtim.tv_nsec);
  return {OpenStatus::Opened, {}};
}

// One read may deliver less than asked, so the loop goes on until the buffer is full or the file
// ends: with 64 bytes wanted, 40 and then 24 give 64. A short count therefore means the end of the
// file. An error gives -1 even when some bytes had already arrived.
int DiskImageFile::Read(std::span<std::uint8_t> buffer) {
  if (fd_ < 0) return -1;
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(fd_, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<int>(got);
}

// Does no harm when nothing is open. The recorded times stay, but ChangedSinceOpen returns true on
// a closed file before it looks at them.
void DiskImageFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = -1;
}

bool DiskImageFile::IsOpen() const { return fd_ >= 0; }

bool DiskImageFile::ChangedSinceOpen() const {
  struct stat now {};
  if (fd_ < 0 || ::fstat(fd_, &now) != 0) return true;
  return static_cast<std::int64_t>(now.st_size) != size_ ||
         static_cast<std::int64_t>(now.st_mtim.tv_sec) != mtimeSeconds_ ||
         static_cast<std::int64_t>(now.st_mtim.tv_nsec) != mtimeFraction_;
}

#else  // _WIN32

namespace {

std::string Reason(DWORD error) {
  char* text = nullptr;
  // Windows allocates the text itself and stores its address through the cast pointer, so
  // LocalFree must release it. No arguments are passed, hence the flag that leaves placeholders
  // such as %1 alone.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason =
      length > 0 && text != nullptr ? std::string(text, length) : "Error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  // System messages usually end in a full stop and a line break; "Access is denied." with its line
  // break becomes "Access is denied", which fits on one log line.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

struct Stamp {
  std::int64_t size = -1;
  std::int64_t written = 0;
};

bool StampOf(HANDLE handle, Stamp& stamp) {
  LARGE_INTEGER size{};
  FILETIME written{};
  if (!GetFileSizeEx(handle, &size) || !GetFileTime(handle, nullptr, nullptr, &written)) {
    return false;
  }
  stamp.size = size.QuadPart;
  // The low half is unsigned, so widening it cannot disturb the high half: high 1 and low 5 give
  // 4294967301.
  stamp.written = (static_cast<std::int64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  return true;
}

}  // namespace

DiskImageFile::OpenResult DiskImageFile::Open(const std::string& path) {
  Close();
  // Judged by name first: a directory is never opened.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return {OpenStatus::CannotOpen, Reason(GetLastError())};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {OpenStatus::NotRegularFile, {}};
  // Sharing everything lets other programs write, rename or delete the file meanwhile, which is
  // why ChangedSinceOpen is needed here too.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {OpenStatus::CannotOpen, Reason(GetLastError())};
  // Pipes and devices are not disk files.
  Stamp stamp;
  if (GetFileType(handle) != FILE_TYPE_DISK || !StampOf(handle, stamp)) {
    CloseHandle(handle);
    return {OpenStatus::NotRegularFile, {}};
  }
  handle_ = handle;
  size_ = stamp.size;
  mtimeSeconds_ = stamp.written;
  // The whole time stamp, in 100 ns ticks, is held in mtimeSeconds_, so no fraction is left over.
  mtimeFraction_ = 0;
  return {OpenStatus::Opened, {}};
}

int DiskImageFile::Read(std::span<std::uint8_t> buffer) {
  if (handle_ == nullptr) return -1;
  std::size_t got = 0;
  while (got < buffer.size()) {
    DWORD n = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), buffer.data() + got,
                  static_cast<DWORD>(buffer.size() - got), &n, nullptr)) {
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  return static_cast<int>(got);
}

void DiskImageFile::Close() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  size_ = -1;
}

bool DiskImageFile::IsOpen() const { return handle_ != nullptr; }

bool DiskImageFile::ChangedSinceOpen() const {
  Stamp now;
  if (handle_ == nullptr || !StampOf(static_cast<HANDLE>(handle_), now)) return true;
  return now.size != size_ || now.written != mtimeSeconds_;
}

#endif

}  // namespace corvane
