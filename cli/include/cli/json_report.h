#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "serial/port_list.h"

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

// One board of several: its port as given, and how its session ended.
struct BoardReport {
  std::string port;
  Report report;
};

// How the command on several boards ended: as the first board, in the order
// given, that did not complete; complete when all did.
Outcome FirstFailure(const std::vector<BoardReport>& boards);

// A JSON string of UTF-8 text, in ASCII; bad UTF-8 is replaced, never thrown on.
std::string JsonString(const std::string& text);
std::string ReportJson(const Report& report);
// {"outcome": ..., "boards": [{"port": ..., then the report's fields}, ...]}
std::string BoardsJson(const std::vector<BoardReport>& boards);
// A station's record of one board: {"time": ..., "port": ..., the report's
// fields, "image_sha256": ...}.
std::string StationRecordJson(const std::string& time, const BoardReport& board,
                              const std::string& imageSha256);
// The ports present: {"outcome": "complete", "ports": [NAME, ...], "details":
// [{"name": ..., "device": ..., "com": "COM 1" or null, "kind": "usb",
// "built-in" or null, "vendor_id", "product_id", "serial_number",
// "manufacturer", "product" (each null when not known), "description": ...},
// ...]}, the details in the order of the names.
std::string PortsJson(const std::vector<SerialPortInfo>& ports);

}  // namespace corvane::flash
