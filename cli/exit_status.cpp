// How corvane-flash ends: each outcome's exit status, its name in --json, and
// the table the help shows.
#include "cli/exit_status.h"

namespace corvane::flash {
namespace {

struct OutcomeRow {
  Outcome outcome;
  int status;
  const char* name;
  const char* meaning;
};

constexpr OutcomeRow kOutcomes[] = {
    {Outcome::Complete, 0, "complete", "success"},
    {Outcome::TargetError, 1, "target-error", "the target reported an error, or aborted"},
    {Outcome::Usage, 2, "usage", "usage"},
    {Outcome::PortError, 3, "port-error",
     "the port could not be opened, with the reason on stderr"},
    {Outcome::NotCaptured, 4, "not-captured", "the target was not captured in time"},
    {Outcome::Timeout, 5, "timeout", "comms timeout during a run or an erase"},
    {Outcome::FileError, 6, "file-error", "the image could not be read"},
    {Outcome::WriteError, 7, "write-error",
     "the records or the log could not be written (the reason on stderr)"},
    {Outcome::Interrupted, 130, "interrupted", "interrupted (SIGINT, SIGTERM, SIGHUP)"},
};

const OutcomeRow& Row(Outcome outcome) {
  for (const OutcomeRow& row : kOutcomes) {
    if (row.outcome == outcome) return row;
  }
  return kOutcomes[1];  // not reached: every outcome has its row
}

}  // namespace

int ExitStatus(Outcome outcome) { return Row(outcome).status; }
const char* OutcomeName(Outcome outcome) { return Row(outcome).name; }

std::string ExitStatusTable() {
  std::string text;
  for (const OutcomeRow& row : kOutcomes) {
    std::string status = std::to_string(row.status);
    // Pads the status to five columns: "0" gets four blanks, "130" two. The count is unsigned, so
    // a status longer than five characters would wrap it to a huge length.
    text += "  " + status + std::string(5 - status.size(), ' ') + row.meaning + "\n";
  }
  return text;
}

}  // namespace corvane::flash
