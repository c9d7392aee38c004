#pragma once

#ifndef CORVANE_MAY_USE_PROTOCOL
#error "protocol/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <string>
#include <vector>

namespace corvane {

// A command line's words as the option parser is to read them, where its
// reading differs from the command lines' own rule: "--name=" gives the
// option with a value an empty one, which the option then refuses (the
// parser would take the next word instead), and a flag given a value, even
// "=true", is refused. Words after "--" are operands and stay as they are.
struct OptionWords {
  std::vector<std::string> words;
  std::string error;  // "--quiet takes no value" for the first such flag, or ""
};

OptionWords ReadOptionWords(const std::vector<std::string>& args,
                            const std::vector<std::string>& flags,
                            const std::vector<std::string>& valued);

}  // namespace corvane
