// A station's image: read once into memory, the same bytes for every board.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "control/image_file.h"

namespace corvane::flash {

// An image read once into memory, shared by every board's session: whatever
// happens to the file on disk later, each board gets these bytes. Opening it
// by any name opens these bytes; they never change.
class MemoryImageFile final : public ImageFile {
 public:
  explicit MemoryImageFile(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
      : bytes_(std::move(bytes)) {}

  OpenResult Open(const std::string& path) override;
  int Read(std::span<std::uint8_t> buffer) override;
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  std::int64_t Size() const override;
  bool ChangedSinceOpen() const override { return false; }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  bool open_ = false;
  std::size_t position_ = 0;
};

// The image file read whole, as a station programs it into every board.
struct LoadedImage {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // null when it could not be read
  std::string problem;                                     // why not
};
// The file, if it is a regular file that holds at most maxBytes, not empty,
// and reads whole.
LoadedImage LoadImage(const std::string& path, std::int64_t maxBytes);

}  // namespace corvane::flash
