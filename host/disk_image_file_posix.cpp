// The image file on POSIX: judged by name and by descriptor, opened without
// blocking, its size and modification time kept to tell a change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "host/disk_image_file.h"

namespace corvane {

namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

}  // namespace

DiskImageFile::OpenResult DiskImageFile::Open(const std::string& path) {
  Close();
  // Judged by name first: opening a device can have effects of its own, and
  // opening a FIFO would wait for a writer.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return {OpenStatus::CannotOpen, Reason(errno)};
  if (!S_ISREG(named.st_mode)) return {OpenStatus::NotRegularFile, {}};
  // Non-blocking all the same, and judged again by the descriptor: the path
  // may have been replaced by something else in between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {OpenStatus::CannotOpen, Reason(errno)};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const int error = errno;
    ::close(fd);
    return {OpenStatus::CannotOpen, Reason(error)};
  }
  if (!S_ISREG(opened.st_mode)) {
    ::close(fd);
    return {OpenStatus::NotRegularFile, {}};
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return {OpenStatus::CannotOpen, Reason(error)};
  }
  fd_ = fd;
  size_ = static_cast<std::int64_t>(opened.st_size);
  mtimeSeconds_ = static_cast<std::int64_t>(opened.st_mtim.tv_sec);
  mtimeFraction_ = static_cast<std::int64_t>(opened.st_mtim.tv_nsec);
  return {OpenStatus::Opened, {}};
}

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

}  // namespace corvane
