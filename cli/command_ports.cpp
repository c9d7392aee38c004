// corvane-flash ports: the serial ports present.
#include "flash_command_line.h"

namespace corvane::flash {

// Registers a word without operands: its handler leaves the options untouched and refuses extras
// through TakesNoOperand, which capture and reset also use.
FlashCommand DeclarePorts(cmdline::CommandLine& line) {
  const CLI::App& app = line.AddCommand(
      "ports", "", "list the serial ports present; with --verbose what each one is");
  return {Command::Ports, &app, [](const std::vector<std::string>& operands, FlashOptions&) {
            TakesNoOperand("ports", operands);
          }};
}

void TakesNoOperand(const std::string& word, const std::vector<std::string>& operands) {
  if (!operands.empty()) {
    // Only the first extra is quoted: "ports a b" is told about a.
    throw cmdline::UsageError(word + " takes no arguments, got \"" + operands.front() + "\"");
  }
}

}  // namespace corvane::flash
