// The progress of several boards on one terminal: a row each, redrawn in place.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvane::flash {

// The progress of several boards on one terminal: a row for each, the rows
// redrawn in place below the lines written so far, with ECMA-48 cursor
// movement. The cursor stays at the start of the line under the block.
class ProgressBlock {
 public:
  // What takes the rows drawn off the screen, the cursor left where the first
  // one began, so that other lines can be written there.
  std::string Erase();
  // What draws the rows over those drawn before (no blank frame in between).
  std::string Draw(const std::vector<std::string>& rows);
  std::size_t Height() const { return height_; }

 private:
  std::size_t height_ = 0;
};

// A row: "[NAME]" and then the figures, within columns - 1 characters so that
// the terminal never wraps it (which would throw the cursor movement off). A
// name too long for that loses its front, where by-id names are alike.
std::string ProgressRow(const std::string& name, const std::string& figures,
                        std::optional<int> columns);

}  // namespace corvane::flash
