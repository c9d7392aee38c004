#include "control/image_file.h"

#include <filesystem>
#include <system_error>

namespace corvane {

bool DiskImageFile::Open(const std::string& path) {
  Close();
  if (path.empty()) return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  size_ = error ? -1 : static_cast<std::int64_t>(size);
  return true;
}

int DiskImageFile::Read(std::span<std::uint8_t> buffer) {
  if (file_ == nullptr) return -1;
  const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file_);
  if (got < buffer.size() && std::ferror(file_)) return -1;
  return static_cast<int>(got);
}

void DiskImageFile::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
    size_ = -1;
  }
}

}  // namespace corvane
