// LineBuffer: received bytes cut into lines at CR LF, each line bounded.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstddef>
#include <optional>
#include <string>

namespace corvane {

// Cuts received bytes into lines ended by CR LF. A lone CR or LF is part of the
// line. The line in progress is bounded so that a target streaming bytes
// without CR LF cannot grow memory: once a line holds kMaxLine characters the
// rest of it is dropped, and the kept part is delivered when the CR LF comes.
// A record needs 17 characters; 4096 leaves room for any sane line.
class LineBuffer {
 public:
  static constexpr std::size_t kMaxLine = 4096;

  // Hands over received bytes; only when nothing is pending (HasPending()
  // false), so the bytes held here never exceed one such chunk.
  void Push(const char* data, std::size_t length);
  // The next complete line, without its CR LF; bytes after it stay pending.
  // Without a complete line all pending bytes are taken into the line in
  // progress and nothing is returned.
  std::optional<std::string> NextLine();
  bool HasPending() const { return pos_ < pending_.size(); }
  // Forgets the line in progress and everything pending.
  void Clear();
  // Characters dropped from lines that overflowed, since construction.
  std::size_t Dropped() const { return dropped_; }

 private:
  void Append(char c);

  std::string pending_;
  std::size_t pos_ = 0;
  std::string line_;
  bool pendingCr_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace corvane
