// LineBuffer: received bytes cut into lines at CR LF, each line bounded.
#include "serial/line_buffer.h"

#include <utility>

namespace corvane {

void LineBuffer::Push(const char* data, std::size_t length) {
  if (pos_ >= pending_.size()) {
    pending_.clear();
    pos_ = 0;
  }
  pending_.append(data, length);
}

std::optional<std::string> LineBuffer::NextLine() {
  while (pos_ < pending_.size()) {
    const char c = pending_[pos_++];
    // The CR is held in pendingCr_, outside line_, and survives between calls, so a CR LF split
    // across two Push chunks still ends the line.
    if (pendingCr_) {
      pendingCr_ = false;
      if (c == '\n') {
        std::string line = std::move(line_);
        // A moved-from string has unspecified contents, and the next line must start empty.
        line_.clear();
        if (pos_ >= pending_.size()) {
          pending_.clear();
          pos_ = 0;
        }
        return line;
      }
      // The held CR was ordinary text. c is still tested below, so "a\r\r\n" gives "a\r": the
      // second CR is held in turn and pairs with the LF.
      Append('\r');
    }
    if (c == '\r') {
      pendingCr_ = true;
    } else {
      Append(c);
    }
  }
  pending_.clear();
  pos_ = 0;
  return std::nullopt;
}

void LineBuffer::Clear() {
  pending_.clear();
  pos_ = 0;
  line_.clear();
  pendingCr_ = false;
}

void LineBuffer::Append(char c) {
  if (line_.size() < kMaxLine) {
    line_.push_back(c);
  } else {
    ++dropped_;
  }
}

}  // namespace corvane
