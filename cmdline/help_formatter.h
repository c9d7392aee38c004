// The programs' --help, as CLI11 asks its formatter for it (cmdline's own
// header, not exported).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace corvane::cmdline {

// The group of a command's own options, in the command.
inline constexpr const char* kCommandGroup = "Command";
// The program holds the commands' own options too, in a group the help does
// not list, so that they may come before the command's word. (A group of no
// name would hide them from CLI11's own lookups as well.)
inline constexpr const char* kEarlyGroup = "Command, before its word";

// One short page for the whole program, whichever command was given: the
// usage line, what it is, its commands with their own options, its options
// by group, the footer. The manual is the man page.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override;
};

}  // namespace corvane::cmdline
