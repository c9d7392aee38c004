// ImageFile: the image a run sends, as the handlers read it: a file on disk
// or, for a station, bytes read once.
#pragma once

#ifndef CORVANE_MAY_USE_CONTROL
#error "control/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdint>
#include <span>
#include <string>

namespace corvane {

// The image file being sent, read from the front in blocks. Failures are
// results, never exceptions, so they cannot escape a handler.
class ImageFile {
 public:
  enum class OpenStatus {
    Opened,
    CannotOpen,      // the system refused; reason says why
    NotRegularFile,  // a FIFO, a device, a socket or a directory: never read
  };
  struct OpenResult {
    OpenStatus status = OpenStatus::CannotOpen;
    std::string reason;  // the system's words, e.g. "Permission denied"
  };

  virtual ~ImageFile() = default;
  // Never blocks, whatever the path names.
  virtual OpenResult Open(const std::string& path) = 0;
  // Bytes read (0 at the end of the file), or -1 on a read error.
  virtual int Read(std::span<std::uint8_t> buffer) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // The size in bytes when the file was opened; -1 when it is not open.
  virtual std::int64_t Size() const = 0;
  // Whether the open file (not whatever its path names now) differs in size
  // or modification time from when it was opened; true when that cannot be told.
  virtual bool ChangedSinceOpen() const = 0;
};

}  // namespace corvane
