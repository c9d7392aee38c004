// The one usage error of the three programs: a command line refused, in the
// program's own words, never CLI11's.
#pragma once

#ifndef CORVANE_MAY_USE_CMDLINE
#error "cmdline/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <stdexcept>
#include <string>

namespace corvane::cmdline {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "OPTION expects WHAT, got "TEXT"": how a value that does not fit is refused.
[[noreturn]] void Refuse(const std::string& option, const std::string& what,
                         const std::string& text);

}  // namespace corvane::cmdline
