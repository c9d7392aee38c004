#include "control/image_file.h"

namespace corvane {

bool DiskImageFile::Open(const std::string& path) {
  Close();
  if (path.empty()) return false;
  file_ = std::fopen(path.c_str(), "rb");
  return file_ != nullptr;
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
  }
}

}  // namespace corvane
