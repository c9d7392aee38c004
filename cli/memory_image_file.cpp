// A station's image: read once into memory, the same bytes for every board.
#include "cli/memory_image_file.h"

#include <algorithm>
#include <cstring>

#include "host/disk_image_file.h"

namespace corvane::flash {

ImageFile::OpenResult MemoryImageFile::Open(const std::string&) {
  open_ = true;
  position_ = 0;
  return {OpenStatus::Opened, {}};
}

// Returns -1 before Open and 0 at the end: 10 bytes read through a 4-byte buffer give 4, 4, 2,
// then 0.
int MemoryImageFile::Read(std::span<std::uint8_t> buffer) {
  if (!open_) return -1;
  const std::size_t n = std::min(buffer.size(), bytes_->size() - position_);
  if (n > 0) std::memcpy(buffer.data(), bytes_->data() + position_, n);
  position_ += n;
  return static_cast<int>(n);
}

std::int64_t MemoryImageFile::Size() const {
  return open_ ? static_cast<std::int64_t>(bytes_->size()) : -1;
}

LoadedImage LoadImage(const std::string& path, std::int64_t maxBytes) {
  DiskImageFile file;
  const ImageFile::OpenResult opened = file.Open(path);
  switch (opened.status) {
    case ImageFile::OpenStatus::Opened:
      break;
    case ImageFile::OpenStatus::NotRegularFile:
      return {nullptr, "not a regular file"};
    case ImageFile::OpenStatus::CannotOpen:
      return {nullptr, opened.reason.empty() ? "cannot be opened" : opened.reason};
  }
  const std::int64_t size = file.Size();
  if (size <= 0) return {nullptr, "the file is empty"};
  if (size > maxBytes) {
    return {nullptr, "larger than the " + std::to_string(maxBytes / (1024 * 1024)) +
                         " MiB a station holds in memory"};
  }
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
  // Size and count are compared as int, so maxBytes must stay within its range. The change check
  // runs after the read, to cover changes made during it.
  if (file.Read(*bytes) != static_cast<int>(size) || file.ChangedSinceOpen()) {
    return {nullptr, "it changed or could not be read to its end"};
  }
  return {std::move(bytes), {}};
}

}  // namespace corvane::flash
