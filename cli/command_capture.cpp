// corvane-flash capture: the target into loader mode.
#include "flash_command_line.h"

namespace corvane::flash {

FlashCommand DeclareCapture(cmdline::CommandLine& line) {
  const CLI::App& app = line.AddCommand(
      "capture", "", "ask the target into loader mode, every 500 ms until it answers");
  return {Command::Capture, &app, [](const std::vector<std::string>& operands, FlashOptions&) {
            TakesNoOperand("capture", operands);
          }};
}

}  // namespace corvane::flash
