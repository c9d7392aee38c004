#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"

namespace corvane::flash {

// What --json prints at the end of a command.
struct Report {
  Outcome outcome = Outcome::Complete;
  // Of the last accepted answer: the characters received, UTF-8 encoded.
  std::optional<std::string> targetId;
  std::optional<std::string> status;  // its status word, the same way
  std::int64_t blocks = 0;            // data records acknowledged
  std::int64_t bytes = 0;             // image bytes in them
  double seconds = 0;                 // wall time
};

// A JSON string of UTF-8 text, in ASCII; bad UTF-8 is replaced, never thrown on.
std::string JsonString(const std::string& text);
std::string ReportJson(const Report& report);
std::string PortsJson(const std::vector<std::string>& ports);

}  // namespace corvane::flash
