// The reading of "--name=" and of a flag given a value, before CLI11 reads the words.
#include "option_words.h"

#include <algorithm>
#include <string_view>

namespace corvane::cmdline {

namespace {

bool Holds(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

OptionWords ReadOptionWords(const std::vector<std::string>& args,
                            const std::vector<std::string>& flags,
                            const std::vector<std::string>& valued) {
  OptionWords read;
  read.words.reserve(args.size() + 1);
  bool optionsEnded = false;
  bool isValue = false;  // the word after an option that takes one is its value
  for (const std::string& word : args) {
    const std::size_t eq = word.find('=');
    if (optionsEnded || isValue || word.rfind("--", 0) != 0 || eq == std::string::npos) {
      optionsEnded = optionsEnded || (!isValue && word == "--");
      isValue = !isValue && !optionsEnded && Holds(valued, word);
      read.words.push_back(word);
      continue;
    }
    const std::string_view name = std::string_view(word).substr(0, eq);
    if (Holds(flags, name)) {
      if (read.error.empty()) read.error = std::string(name) + " takes no value";
      read.words.push_back(word);
    } else if (eq + 1 == word.size() && Holds(valued, name)) {
      read.words.emplace_back(name);
      read.words.emplace_back();
    } else {
      read.words.push_back(word);
    }
  }
  return read;
}

}  // namespace corvane::cmdline
