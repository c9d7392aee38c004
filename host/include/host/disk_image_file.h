// DiskImageFile: the image file on disk, as a run reads it, whatever the system.
#pragma once

#ifndef CORVANE_MAY_USE_HOST
#error "host/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdint>
#include <span>
#include <string>

#include "control/image_file.h"

namespace corvane {

// The file on disk; only a regular file, after links are followed, is opened.
class DiskImageFile final : public ImageFile {
 public:
  DiskImageFile() = default;
  DiskImageFile(const DiskImageFile&) = delete;
  DiskImageFile& operator=(const DiskImageFile&) = delete;
  ~DiskImageFile() override { Close(); }

  OpenResult Open(const std::string& path) override;
  int Read(std::span<std::uint8_t> buffer) override;
  void Close() override;
  bool IsOpen() const override;
  std::int64_t Size() const override { return size_; }
  bool ChangedSinceOpen() const override;

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE; nullptr when closed
#else
  int fd_ = -1;
#endif
  std::int64_t size_ = -1;
  std::int64_t mtimeSeconds_ = 0;  // modification time at the open
  std::int64_t mtimeFraction_ = 0;
};

}  // namespace corvane
