// corvane-flash's command line as it is declared and read: its commands, one
// file each, and its options (cli's own header, not exported).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/flash_options.h"
#include "cmdline/command_line.h"
#include "cmdline/value_readers.h"

namespace corvane::flash {

// What the options said, as the command line is read.
struct FlashReading {
  FlashOptions options;
  std::vector<std::string> ports;  // every --port, in order
};

// A command: its sub-command, and how the words after its word are judged
// into the options (throwing cmdline::UsageError).
struct FlashCommand {
  Command command;
  const CLI::App* app;
  std::function<void(const std::vector<std::string>& operands, FlashOptions&)> judge;
};

inline constexpr cmdline::Word<EraseKind> kEraseKinds[] = {
    {"all", EraseKind::All}, {"program", EraseKind::Program}, {"data", EraseKind::Data}};

FlashCommand DeclarePorts(cmdline::CommandLine& line);
FlashCommand DeclareCapture(cmdline::CommandLine& line);
FlashCommand DeclareErase(cmdline::CommandLine& line);
FlashCommand DeclareProgram(cmdline::CommandLine& line, FlashReading& r);
FlashCommand DeclareReset(cmdline::CommandLine& line);
FlashCommand DeclareStation(cmdline::CommandLine& line, FlashReading& r);
// The options every command takes.
void DeclareCommonOptions(cmdline::CommandLine& line, FlashReading& r);
// --erase and --no-reset: what program and station do around the image.
void DeclareImageOptions(cmdline::CommandLine& line, CLI::App& command, FlashReading& r);

// The judges of the words after a command's word.
void TakesNoOperand(const std::string& word, const std::vector<std::string>& operands);
std::string OneImage(const std::string& word, const std::vector<std::string>& operands);

}  // namespace corvane::flash
