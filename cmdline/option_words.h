// The words of a command line as CLI11 is to read them, where CLI11's reading
// differs from the programs' own (cmdline's own header, not exported).
#pragma once

#include <string>
#include <vector>

namespace corvane::cmdline {

// "--name=" gives the option with a value an empty one, which the option then
// refuses (CLI11 would take the next word instead), and a flag given a value,
// even "=true", is refused. Words after "--" are operands and stay as they are.
struct OptionWords {
  std::vector<std::string> words;
  std::string error;  // "--quiet takes no value" for the first such flag, or ""
};

OptionWords ReadOptionWords(const std::vector<std::string>& args,
                            const std::vector<std::string>& flags,
                            const std::vector<std::string>& valued);

}  // namespace corvane::cmdline
