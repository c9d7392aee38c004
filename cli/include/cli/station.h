// corvane-flash station: every board it is given programmed, with a record
// each, until it is stopped.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <chrono>
#include <cstdint>
#include <string>

#include "cli/flash_options.h"
#include "cli/json_report.h"
#include "cli/ledger.h"
#include "cli/shared_console.h"
#include "cli/wake_list.h"
#include "host/interrupt_watch.h"

namespace corvane::flash {

// How long a jig's port must stay silent before the board counts as taken off.
inline constexpr std::chrono::milliseconds kJigSilence{2000};
// The most a station holds of an image in memory.
inline constexpr std::int64_t kMaxStationImage = 256LL * 1024 * 1024;

// A station's readable record of one board, for a terminal or a line's log:
// "2026-12-24T11:30:02+01:00 /dev/ttyUSB0 complete, target 1234, status 4010,
// 2731 blocks, 65536 bytes, 21.3 s"; a board that did not complete has its
// reason after it: "..., 20.1 s (FAILED - Comms Timeout Error)".
std::string StationRecordLine(const std::string& time, const BoardReport& board, bool terminal);
// What the station says when it stops: "N complete, M failed" (an interrupted
// board did not complete: it counts as failed).
std::string StationSummary(int complete, int failed);

// The station: reads the image once, then programs every board it is given
// until an interrupt, writing a record for each as it ends (through the
// ledger, which it closes with the summary); a session per board on a
// thread of its own. Boards come from the devices that appear in
// the watched folder (or the system's list of ports), or, with ports, from
// each jig's port in turn. Returns the exit status: 0 when no board failed
// or was interrupted, 1 when one failed, 130 when one was interrupted; 6 for
// an image it cannot read, 3 when the watch or a jig's port cannot be set
// up; 7 when an output could not be written.
int RunStation(const FlashOptions& options, const SharedStreams& streams,
               InterruptWatch& interrupts, WakeList& wakes, Ledger& ledger);

}  // namespace corvane::flash
