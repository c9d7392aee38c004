// A program's command line on CLI11: its options and commands as CLI11
// options and sub-commands, each value given to its reader in the order
// given, and what is left for the program to judge.
#pragma once

#ifndef CORVANE_MAY_USE_CMDLINE
#error "cmdline/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::cmdline {

// What a command line said once CLI11 has read it, beside what the options'
// readers took.
struct Reading {
  const CLI::App* command = nullptr;  // the command given, if any
  // The words after the command's word that no option took: its operand first.
  std::vector<std::string> operands;
  // The words no option took before the command's word, or anywhere when the
  // program has no commands; "--" among them where it ended the options.
  std::vector<std::string> strays;
  // The first usage error: an unknown or misplaced option, then the first
  // value refused, in the order given; "" when there is none.
  std::string error;
};

class CommandLine {
 public:
  using Set = std::function<void()>;
  using Read = std::function<void(const std::string&)>;  // throws UsageError

  // name: the program's, as its help shows it; about: one line on what it is.
  CommandLine(const std::string& name, const std::string& about);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // A command: its word, its operand's name in the help ("" for none; a
  // command takes one word at most) and one line on what it does.
  CLI::App& AddCommand(const std::string& word, const std::string& operand,
                       const std::string& about);

  // An option of the program and of every command, under the heading of the
  // latest Group. names as CLI11 takes them: "-p,--port".
  void AddFlag(const std::string& names, const std::string& about, Set set);
  void AddValue(const std::string& names, const std::string& value, const std::string& about,
                Read read);
  // An option of one command. It may come before the command's word too;
  // with another command it is refused as belonging to those that have it.
  void AddFlag(CLI::App& command, const std::string& names, const std::string& about, Set set);
  void AddValue(CLI::App& command, const std::string& names, const std::string& value,
                const std::string& about, Read read);

  // The heading of the program's options declared from now on (the help
  // lists the first group as "Options").
  void Group(const std::string& heading) { group_ = heading; }
  // Text the help shows after the options.
  void Footer(const std::string& text);

  // args: the words after the program's name.
  Reading Parse(const std::vector<std::string>& args);

  std::string Help() const;
  // The long name of every option (the short one where there is none).
  std::vector<std::string> OptionNames() const;
  const std::vector<CLI::App*>& Commands() const { return commands_; }

 private:
  struct Spec {
    std::string names, value, about, group;
    Read read;  // empty for a flag
    Set set;
  };
  void AddCommon(Spec spec);
  void AddOwn(CLI::App& command, Spec spec);
  CLI::Option* Declare(CLI::App& where, const Spec& spec, const std::string& group);
  std::vector<std::string> Operands(const CLI::App& command) const;
  std::string FirstUnknown(const std::vector<std::string>& words, const CLI::App* command) const;
  std::string Belongs(const std::string& name) const;
  std::string MisplacedBeforeCommand(const CLI::App* command) const;

  CLI::App app_;
  std::vector<CLI::App*> commands_;
  std::vector<CLI::Option*> operands_;  // each command's, in the order of commands_
  std::vector<Spec> common_;
  std::string group_ = "Options";
  std::vector<std::string> flags_, valued_;  // every name, for the reading of "--name="
  std::string firstRefusal_;                 // of a reader, while a parse runs
};

}  // namespace corvane::cmdline
