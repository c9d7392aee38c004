// corvane-flash erase KIND: capture, then one of the three erase commands.
#include "flash_command_line.h"

namespace corvane::flash {

FlashCommand DeclareErase(cmdline::CommandLine& line) {
  const CLI::App& app = line.AddCommand("erase", cmdline::WordChoices(kEraseKinds, true),
                                        "capture, then erase (the answer awaited 20 s)");
  return {Command::Erase, &app, [](const std::vector<std::string>& operands, FlashOptions& o) {
            // Tested before front(), which must not be called on an empty list.
            if (operands.size() != 1) {
              throw cmdline::UsageError("erase needs one of " + cmdline::WordChoices(kEraseKinds));
            }
            o.erase = cmdline::WordValue("erase", operands.front(), kEraseKinds);
          }};
}

}  // namespace corvane::flash
