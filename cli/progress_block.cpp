// The progress of several boards on one terminal: a row each, redrawn in place.
#include "cli/progress_block.h"

namespace corvane::flash {

namespace {

// Characters, not bytes: UTF-8 continuation bytes take no column.
std::size_t Width(const std::string& text) {
  std::size_t width = 0;
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

// The last count characters of text.
std::string Tail(const std::string& text, std::size_t count) {
  std::size_t at = text.size();
  for (std::size_t seen = 0; at > 0 && seen < count;) {
    --at;
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++seen;
  }
  return text.substr(at);
}

// The first count characters of text.
std::string Head(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == count) break;
  }
  return text.substr(0, at);
}

std::string Up(std::size_t lines) { return "\x1b[" + std::to_string(lines) + "A\r"; }

}  // namespace

std::string ProgressBlock::Erase() {
  if (height_ == 0) return "";
  std::string out = Up(height_) + "\x1b[J";
  height_ = 0;
  return out;
}

std::string ProgressBlock::Draw(const std::vector<std::string>& rows) {
  std::string out = height_ > 0 ? Up(height_) : std::string();
  for (const std::string& row : rows) out += row + "\x1b[K\n";
  // Rows gone since: what they left below is cleared.
  if (rows.size() < height_) out += "\x1b[J";
  height_ = rows.size();
  return out;
}

std::string ProgressRow(const std::string& name, const std::string& figures,
                        std::optional<int> columns) {
  const std::string row = "[" + name + "]" + figures;
  if (!columns || *columns < 2) return row;
  const std::size_t room = static_cast<std::size_t>(*columns) - 1;
  if (Width(row) <= room) return row;
  // "[…" and "]" take three columns; keep at least a few of the name.
  const std::size_t figuresWidth = Width(figures);
  if (room >= figuresWidth + 3 + 4) {
    return "[\u2026" + Tail(name, room - figuresWidth - 3) + "]" + figures;
  }
  return Head(row, room);
}

}  // namespace corvane::flash
