#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace corvane {

// The image file being sent, read from the front in blocks. Read failures are
// results, never exceptions, so they cannot escape a handler.
class ImageFile {
 public:
  virtual ~ImageFile() = default;
  virtual bool Open(const std::string& path) = 0;
  // Bytes read (0 at the end of the file), or -1 on a read error.
  virtual int Read(std::span<std::uint8_t> buffer) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // The size in bytes when the file was opened; -1 when it is not known.
  virtual std::int64_t Size() const = 0;
};

// The ordinary file on disk.
class DiskImageFile final : public ImageFile {
 public:
  ~DiskImageFile() override { Close(); }
  bool Open(const std::string& path) override;
  int Read(std::span<std::uint8_t> buffer) override;
  void Close() override;
  bool IsOpen() const override { return file_ != nullptr; }
  std::int64_t Size() const override { return size_; }

 private:
  std::FILE* file_ = nullptr;
  std::int64_t size_ = -1;
};

}  // namespace corvane
