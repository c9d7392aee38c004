// corvane-flash ports: the ports written out, a name a line or one JSON object.
#include "cli/ports_command.h"

#include <algorithm>
#include <string>

#include "cli/checked_output.h"
#include "cli/exit_status.h"
#include "cli/json_report.h"
#include "cli/session_console.h"

namespace corvane::flash {

int ListPorts(const FlashOptions& options, const std::vector<SerialPortInfo>& ports, std::FILE* out,
              bool outIsTerminal, std::FILE* err) {
  std::string text;
  if (options.json) {
    text = PortsJson(ports) + "\n";
  } else {
    std::size_t width = 0;
    for (const SerialPortInfo& port : ports) width = std::max(width, port.name.size());
    for (const SerialPortInfo& port : ports) {
      std::string line = port.name;
      const std::string what = options.verbose ? PortDescription(port) : std::string();
      if (!what.empty()) line += std::string(width - port.name.size() + 2, ' ') + what;
      text += StreamLine(line, outIsTerminal) + "\n";
    }
  }
  WriteOut(out, text);
  if (ports.empty()) WriteOut(err, "corvane-flash: no serial ports found\n");
  return ExitStatus(Outcome::Complete);
}

}  // namespace corvane::flash
