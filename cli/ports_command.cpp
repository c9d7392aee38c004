// corvane-flash ports.
#include "cli/ports_command.h"

#include <algorithm>
#include <string>

#include "cli/exit_status.h"
#include "cli/json_report.h"
#include "cli/session_console.h"

namespace corvane::flash {

int ListPorts(const FlashOptions& options, const std::vector<SerialPortInfo>& ports, std::FILE* out,
              bool outIsTerminal, std::FILE* err) {
  if (options.json) {
    std::fprintf(out, "%s\n", PortsJson(ports).c_str());
  } else {
    std::size_t width = 0;
    for (const SerialPortInfo& port : ports) width = std::max(width, port.name.size());
    for (const SerialPortInfo& port : ports) {
      std::string line = port.name;
      const std::string what = options.verbose ? PortDescription(port) : std::string();
      if (!what.empty()) line += std::string(width - port.name.size() + 2, ' ') + what;
      std::fprintf(out, "%s\n", StreamLine(line, outIsTerminal).c_str());
    }
  }
  std::fflush(out);
  if (ports.empty()) {
    std::fprintf(err, "corvane-flash: no serial ports found\n");
    std::fflush(err);
  }
  return ExitStatus(Outcome::Complete);
}

}  // namespace corvane::flash
