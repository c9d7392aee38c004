// corvane-flash program IMAGE: capture, erase if asked, the image, reset.
#include "flash_command_line.h"

namespace corvane::flash {

// Registers the program word with its image options, whose callbacks write into r.options, while
// the operand handler stores the image name in the options passed to it. DeclareImageOptions and
// OneImage serve the station command too, so a change to either reaches both.
FlashCommand DeclareProgram(cmdline::CommandLine& line, FlashReading& r) {
  CLI::App& app = line.AddCommand("program", "IMAGE",
                                  "capture, erase if asked, program IMAGE (.cry), then reset "
                                  "the target");
  DeclareImageOptions(line, app, r);
  return {Command::Program, &app, [](const std::vector<std::string>& operands, FlashOptions& o) {
            o.image = OneImage("program", operands);
          }};
}

void DeclareImageOptions(cmdline::CommandLine& line, CLI::App& command, FlashReading& r) {
  // The callbacks capture this reference, so r must still exist whenever they run.
  FlashOptions& o = r.options;
  line.AddValue(
      command, "--erase", "KIND", "erase first: " + cmdline::WordChoices(kEraseKinds),
      [&o](const std::string& v) { o.erase = cmdline::WordValue("--erase", v, kEraseKinds); });
  line.AddFlag(command, "--no-reset", "leave the target in loader mode afterwards",
               [&o] { o.reset = false; });
}

std::string OneImage(const std::string& word, const std::vector<std::string>& operands) {
  if (operands.size() != 1) throw cmdline::UsageError(word + " needs one image file");
  // An argument of "" still counts as one operand and passes the size check.
  if (operands.front().empty()) throw cmdline::UsageError(word + " needs an image file name");
  return operands.front();
}

}  // namespace corvane::flash
