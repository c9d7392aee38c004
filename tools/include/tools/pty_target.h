// corvane-target's run: the simulated loader on a pseudo-terminal until it is
// stopped.
#pragma once

#ifndef CORVANE_MAY_USE_TOOLS
#error "tools/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdio>

#include "tools/target_options.h"

namespace corvane::target {

// Creates the pseudo-terminal, prints its slave path as the first line of out,
// plays the loader on the master side until SIGINT, SIGTERM or SIGHUP, then
// removes the link and prints the one-line summary. Returns the exit status:
// 0 after a stop, 1 when the terminal, the link or the output file cannot be
// set up (reported on err).
int RunPtyTarget(const TargetOptions& options, std::FILE* out, std::FILE* err);

}  // namespace corvane::target
