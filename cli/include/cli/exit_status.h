// How corvane-flash ends: each outcome's exit status, its name in --json, and
// the table the help shows.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <string>

namespace corvane::flash {

// How corvane-flash ended: its exit status, and the outcome --json names.
enum class Outcome {
  Complete,     // 0
  TargetError,  // 1: the target reported an error, or aborted
  Usage,        // 2
  PortError,    // 3: the port could not be opened
  NotCaptured,  // 4: the target was not captured in time
  Timeout,      // 5: comms timeout during a run or an erase
  FileError,    // 6: the image could not be read
  WriteError,   // 7: the records, the status lines, the JSON or the log could not be written
  Interrupted,  // 130: SIGINT, SIGTERM or SIGHUP
};

int ExitStatus(Outcome outcome);
const char* OutcomeName(Outcome outcome);
// The table --help, docs/corvane-flash.md and the man page show.
std::string ExitStatusTable();

}  // namespace corvane::flash
