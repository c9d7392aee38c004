// The handlers' surface of one corvane-flash session, on its console.
#include "cli/terminal_surface.h"

namespace corvane::flash {

void TerminalSurface::ShowProgress(std::int64_t done, std::int64_t total) {
  // Clearing the display with 0 of 0 leaves the last count.
  if (total > 0) blocksDone_ = done;
  console_.Progress(done, total);
}

void TerminalSurface::RunEnded(RunOutcome outcome) {
  outcome_ = outcome;
  console_.RunEnded();
}

}  // namespace corvane::flash
