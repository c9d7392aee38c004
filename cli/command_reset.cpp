// corvane-flash reset: Reset Target, without a capture.
#include "flash_command_line.h"

namespace corvane::flash {

FlashCommand DeclareReset(cmdline::CommandLine& line) {
  const CLI::App& app = line.AddCommand("reset", "", "send Reset Target");
  return {Command::Reset, &app, [](const std::vector<std::string>& operands, FlashOptions&) {
            TakesNoOperand("reset", operands);
          }};
}

}  // namespace corvane::flash
