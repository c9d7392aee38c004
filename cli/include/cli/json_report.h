// What corvane-flash's --json prints: a command's report, that of several
// boards, a station's record of a board, the ports present.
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
  // Why it did not complete, in the words of the status lines or of
  // corvane-flash's own message: "Not a serial port", "FAILED - Comms
  // Timeout Error", "Interrupted by SIGHUP". Written only when it did not.
  std::optional<std::string> reason;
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
// {"outcome": ..., "boards": [{"port": ..., then the report's fields}, ...]};
// the outcome is the first failure's, or the one given (a write error).
std::string BoardsJson(const std::vector<BoardReport>& boards,
                       std::optional<Outcome> outcome = std::nullopt);
// A station's record of one board: {"time": ..., "port": ..., the report's
// fields, "image_sha256": ...}.
//
// A port's name that is not UTF-8 is written twice: "port" with U+FFFD for
// the bytes that are not, for reading, and "port_bytes", every byte of the
// name in two lowercase hex digits, for opening the very file again.
std::string StationRecordJson(const std::string& time, const BoardReport& board,
                              const std::string& imageSha256);
// The ports present: {"outcome": "complete", "ports": [NAME, ...], "details":
// [{"name": ..., "device": ..., "com": "COM 1" or null, "kind": "usb",
// "built-in" or null, "vendor_id", "product_id", "serial_number",
// "manufacturer", "product" (each null when not known), "description": ...},
// ...]}, the details in the order of the names.
std::string PortsJson(const std::vector<SerialPortInfo>& ports);

}  // namespace corvane::flash
