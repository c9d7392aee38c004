// corvane-flash on several ports at once: a session a board, each on a thread
// of its own.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <string>
#include <vector>

#include "cli/flash_options.h"
#include "cli/json_report.h"
#include "cli/ledger.h"
#include "cli/shared_console.h"
#include "cli/wake_list.h"
#include "host/interrupt_watch.h"

namespace corvane::flash {

// The options of one board's session: these, with its port alone.
FlashOptions BoardOptions(const FlashOptions& options, const std::string& port);

// The command on every port given, all at once: a session per port, each on
// a thread of its own with its own port, so that no board waits for another
// and one that fails ends only its own session. Each board is in the ledger
// from the start, in the order the ports were given, until its session ends.
void RunGang(const FlashOptions& options, SharedConsole& console, InterruptWatch& interrupts,
             WakeList& wakes, Ledger& ledger);

}  // namespace corvane::flash
