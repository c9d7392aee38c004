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
  std::optional<std::string> targetId;  // of the last accepted answer, as received
  std::optional<std::string> status;    // its status word, as received
  std::int64_t blocks = 0;              // data records acknowledged
  std::int64_t bytes = 0;               // image bytes in them
  double seconds = 0;                   // wall time
};

std::string JsonString(const std::string& text);
std::string ReportJson(const Report& report);
std::string PortsJson(const std::vector<std::string>& ports);

}  // namespace corvane::flash
