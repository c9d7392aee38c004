// Cuts arbitrary received bytes, arriving in arbitrary chunks, into lines
// with the port's LineBuffer and compares the result with a plain model of
// the rule: lines end at CR LF, a lone CR or LF belongs to the line, and a
// line keeps at most LineBuffer::kMaxLine characters.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "serial/line_buffer.h"

namespace {

using corvane::LineBuffer;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

struct Model {
  std::vector<std::string> lines;
  std::string line;
  bool pendingCr = false;
  std::size_t dropped = 0;

  void Append(char c) {
    if (line.size() < LineBuffer::kMaxLine) {
      line.push_back(c);
    } else {
      ++dropped;
    }
  }
  void Feed(char c) {
    if (pendingCr) {
      pendingCr = false;
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
        return;
      }
      Append('\r');
    }
    if (c == '\r') {
      pendingCr = true;
    } else {
      Append(c);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  LineBuffer buffer;
  Model model;
  std::vector<std::string> got;

  // A long line costs little input: a run of one byte repeated.
  while (in.remaining_bytes() > 0) {
    std::string chunk;
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
      chunk.assign(in.ConsumeIntegralInRange<std::size_t>(1, 3 * LineBuffer::kMaxLine),
                   in.ConsumeIntegral<char>());
    } else {
      chunk = in.ConsumeRandomLengthString(64);
    }
    if (chunk.empty()) continue;
    for (const char c : chunk) model.Feed(c);

    Check(!buffer.HasPending(), "bytes pushed while others are pending");
    buffer.Push(chunk.data(), chunk.size());
    // The reader takes every line before it reads again.
    do {
      if (auto line = buffer.NextLine()) {
        Check(line->size() <= LineBuffer::kMaxLine, "a line above the bound");
        got.push_back(std::move(*line));
      }
    } while (buffer.HasPending());
  }

  Check(got == model.lines, "lines differ from the model");
  Check(buffer.Dropped() == model.dropped, "dropped count differs from the model");

  // Clear forgets the line in progress: a CR LF right after yields an empty line.
  buffer.Clear();
  Check(!buffer.HasPending(), "pending after Clear");
  buffer.Push("\r\n", 2);
  const auto line = buffer.NextLine();
  Check(line && line->empty(), "Clear kept part of a line");
  return 0;
}
