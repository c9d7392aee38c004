// The programs' command lines on CLI11: declaring options and commands,
// reading a command line and putting its problems in the programs' words.
#include "cmdline/command_line.h"

#include <algorithm>
#include <utility>

#include "cmdline/usage_error.h"
#include "help_formatter.h"
#include "option_words.h"

namespace corvane::cmdline {
namespace {

// A word CLI11 left over that has the form of an option ("-" alone and the
// "--" that ends the options are words).
bool LooksLikeOption(const std::string& word) {
  return word.size() > 1 && word.front() == '-' && word != "--";
}

std::string NameOf(const std::string& word) { return word.substr(0, word.find('=')); }

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
    text += words[i];
  }
  return text;
}

// The names of one option, as the reading of "--name=" wants them.
void NamesOf(const CLI::Option& option, std::vector<std::string>& names) {
  for (const std::string& s : option.get_snames()) names.push_back("-" + s);
  for (const std::string& l : option.get_lnames()) names.push_back("--" + l);
}

}  // namespace

CommandLine::CommandLine(const std::string& name, const std::string& about) : app_(about, name) {
  // Set before any command exists: the commands take these over.
  app_.set_help_flag();                     // -h and --help are the programs' own flags
  app_.allow_extras();                      // what CLI11 does not know is left for Parse to name
  app_.allow_windows_style_options(false);  // "/x" is a word on Windows too
  app_.require_subcommand(0, 1);            // a second command word is an operand
  app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app_.formatter(std::make_shared<HelpFormatter>());
}

CLI::App& CommandLine::AddCommand(const std::string& word, const std::string& operand,
                                  const std::string& about) {
  CLI::App& command = *app_.add_subcommand(word, about);
  // Every command has room for one operand, also one that takes none, so that
  // a "--" after its word ends its own options and a stray word is its own.
  CLI::Option* slot = command.add_option("operand");
  slot->type_name(operand);
  commands_.push_back(&command);
  operands_.push_back(slot);
  for (const Spec& spec : common_) Declare(command, spec, spec.group);
  return command;
}

void CommandLine::AddFlag(const std::string& names, const std::string& about, Set set) {
  AddCommon({names, "", about, group_, nullptr, std::move(set)});
}

void CommandLine::AddValue(const std::string& names, const std::string& value,
                           const std::string& about, Read read) {
  AddCommon({names, value, about, group_, std::move(read), nullptr});
}

void CommandLine::AddFlag(CLI::App& command, const std::string& names, const std::string& about,
                          Set set) {
  AddOwn(command, {names, "", about, kCommandGroup, nullptr, std::move(set)});
}

void CommandLine::AddValue(CLI::App& command, const std::string& names, const std::string& value,
                           const std::string& about, Read read) {
  AddOwn(command, {names, value, about, kCommandGroup, std::move(read), nullptr});
}

void CommandLine::Footer(const std::string& text) { app_.footer(text); }

void CommandLine::AddCommon(Spec spec) {
  Declare(app_, spec, spec.group);
  for (CLI::App* command : commands_) Declare(*command, spec, spec.group);
  common_.push_back(std::move(spec));
}

void CommandLine::AddOwn(CLI::App& command, Spec spec) {
  const CLI::Option* declared = Declare(command, spec, spec.group);
  if (app_.get_option_no_throw(declared->get_name()) == nullptr) Declare(app_, spec, kEarlyGroup);
}

CLI::Option* CommandLine::Declare(CLI::App& where, const Spec& spec, const std::string& group) {
  CLI::Option* option = nullptr;
  if (spec.read) {
    option = where.add_option(spec.names, spec.about)->type_name(spec.value);
    // A refused value is remembered and the reading goes on, so that the
    // first refusal in the order given is the one named, and what comes
    // after it (--json) is still known.
    option->each([this, read = spec.read](const std::string& value) {
      try {
        read(value);
      } catch (const UsageError& e) {
        if (firstRefusal_.empty()) firstRefusal_ = e.what();
      }
    });
  } else {
    option = where.add_flag(spec.names, spec.about);
    option->each([set = spec.set](const std::string&) { set(); });
  }
  // Each value to its reader as it is read: a later one overrides an earlier
  // one, wherever each stands.
  option->group(group)->trigger_on_parse();
  NamesOf(*option, spec.read ? valued_ : flags_);
  return option;
}

Reading CommandLine::Parse(const std::vector<std::string>& args) {
  const OptionWords words = ReadOptionWords(args, flags_, valued_);
  firstRefusal_.clear();
  std::string ended;  // CLI11's own refusal, which ends its reading
  std::vector<const char*> argv{app_.get_name().c_str()};
  for (const std::string& word : words.words) argv.push_back(word.c_str());
  try {
    app_.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ArgumentMismatch&) {
    // CLI11 gives an option that needs a value the next word, whatever it
    // is: it runs out only when that option is the last word.
    ended = NameOf(args.back()) + " needs a value";
  } catch (const CLI::ParseError& e) {
    ended = e.what();
  }
  Reading reading;
  // Asked of each command, not of the program's list: CLI11 leaves out of it
  // a command whose word came after "--".
  for (const CLI::App* command : commands_) {
    if (command->parsed()) reading.command = command;
  }
  reading.strays = app_.remaining();
  if (reading.command != nullptr) reading.operands = Operands(*reading.command);
  for (const std::string& error :
       {FirstUnknown(reading.strays, nullptr), MisplacedBeforeCommand(reading.command),
        reading.command != nullptr ? FirstUnknown(reading.command->remaining(), reading.command)
                                   : std::string(),
        words.error, firstRefusal_, ended}) {
    if (reading.error.empty()) reading.error = error;
  }
  return reading;
}

std::vector<std::string> CommandLine::Operands(const CLI::App& command) const {
  std::vector<std::string> operands;
  const auto slot = std::find(commands_.begin(), commands_.end(), &command) - commands_.begin();
  for (const std::string& word : operands_[static_cast<std::size_t>(slot)]->results()) {
    operands.push_back(word);
  }
  for (const std::string& word : command.remaining()) {
    if (!LooksLikeOption(word) && word != "--") operands.push_back(word);
  }
  return operands;
}

std::string CommandLine::FirstUnknown(const std::vector<std::string>& words,
                                      const CLI::App* command) const {
  for (const std::string& word : words) {
    if (!LooksLikeOption(word)) continue;
    if (command != nullptr) {
      if (std::string belongs = Belongs(NameOf(word)); !belongs.empty()) return belongs;
    }
    return "unknown option \"" + word + "\"";
  }
  return "";
}

// "--erase belongs to program and station", when only other commands have it.
std::string CommandLine::Belongs(const std::string& name) const {
  std::string option;
  std::vector<std::string> owners;
  for (const CLI::App* command : commands_) {
    if (const CLI::Option* own = command->get_option_no_throw(name)) {
      option = own->get_name();
      owners.push_back(command->get_name());
    }
  }
  return owners.empty() ? "" : option + " belongs to " + Listed(owners);
}

std::string CommandLine::MisplacedBeforeCommand(const CLI::App* command) const {
  if (command == nullptr) return "";
  for (const CLI::Option* option : app_.get_options()) {
    if (option->count() == 0 || option->get_group() != kEarlyGroup) continue;
    if (command->get_option_no_throw(option->get_name()) == nullptr) {
      return Belongs(option->get_name());
    }
  }
  return "";
}

std::string CommandLine::Help() const { return app_.help(); }

std::vector<std::string> CommandLine::OptionNames() const {
  std::vector<std::string> names;
  for (const CLI::Option* option : app_.get_options()) {
    names.push_back(option->get_name());
  }
  return names;
}

}  // namespace corvane::cmdline
