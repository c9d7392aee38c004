// The image file on Windows: only a disk file is read; its size and its last
// write time tell a change.
#include <windows.h>

#include "host/disk_image_file.h"
#include "serial/win32_error_text.h"

namespace corvane {

namespace {

std::string Reason(DWORD error) { return Win32ErrorText(error); }

// The defaults match no stamped file: a real size is never negative.
struct Stamp {
  std::int64_t size = -1;
  std::int64_t written = 0;
};

// Asks the open handle, not the path, so the answer stays with the opened file even if another
// takes over its name. The stamp is written only when both queries succeed.
bool StampOf(HANDLE handle, Stamp& stamp) {
  LARGE_INTEGER size{};
  FILETIME written{};
  if (!GetFileSizeEx(handle, &size) || !GetFileTime(handle, nullptr, nullptr, &written)) {
    return false;
  }
  stamp.size = size.QuadPart;
  // FILETIME counts 100 ns units in two 32-bit halves. The high half is widened before the shift,
  // or its bits would be lost: high 1 and low 5 give 4294967301.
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
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Failure here is INVALID_HANDLE_VALUE, not null, which leaves null free to mean closed in
  // handle_.
  if (handle == INVALID_HANDLE_VALUE) return {OpenStatus::CannotOpen, Reason(GetLastError())};
  // Pipes and devices are not disk files.
  Stamp stamp;
  // Tested before any member is set, so a refused file leaves the object closed.
  if (GetFileType(handle) != FILE_TYPE_DISK || !StampOf(handle, stamp)) {
    CloseHandle(handle);
    return {OpenStatus::NotRegularFile, {}};
  }
  handle_ = handle;
  size_ = stamp.size;
  // The whole write time fits in this one field, in 100 ns units rather than seconds;
  // ChangedSinceOpen compares it in the same units.
  mtimeSeconds_ = stamp.written;
  mtimeFraction_ = 0;
  return {OpenStatus::Opened, {}};
}

int DiskImageFile::Read(std::span<std::uint8_t> buffer) {
  if (handle_ == nullptr) return -1;
  std::size_t got = 0;
  // One ReadFile may deliver less than asked, so it is repeated until the buffer is full or the
  // file ends: with 4 bytes left and room for 10, it reads 4, then 0, and returns 4. An error
  // returns -1 even after some bytes have arrived.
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
  // A file that is closed or can't be queried counts as changed.
  if (handle_ == nullptr || !StampOf(static_cast<HANDLE>(handle_), now)) return true;
  return now.size != size_ || now.written != mtimeSeconds_;
}

}  // namespace corvane
