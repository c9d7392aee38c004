// The layout of the programs' --help: two columns, the second wrapped.
#include "help_formatter.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

namespace corvane::cmdline {
namespace {

constexpr std::size_t kWidth = 79;
// A name longer than this has its description on the next line.
constexpr std::size_t kMaxNameColumn = 26;

struct Row {
  std::string name;   // with its indent
  std::string about;  // "" for a heading
  bool heading = false;
};

// "-p, --port NAME", "--no-reset".
std::string OptionName(const CLI::Option& option) {
  std::string text;
  for (const std::string& s : option.get_snames()) text += "-" + s + ", ";
  for (const std::string& l : option.get_lnames()) text += "--" + l + ", ";
  text.resize(text.size() - 2);
  if (option.get_expected_max() > 0 && !option.get_type_name().empty()) {
    text += " " + option.get_type_name();
  }
  return text;
}

void AddOptions(std::vector<Row>& rows, const CLI::App& app, const std::string& group,
                const std::string& indent) {
  for (const CLI::Option* option : app.get_options()) {
    if (!option->nonpositional() || option->get_group() != group) continue;
    rows.push_back({indent + OptionName(*option), option->get_description()});
  }
}

// The groups of the program's options in the order they were declared, but
// the commands' own, which the commands list.
std::vector<std::string> Groups(const CLI::App& app) {
  std::vector<std::string> groups;
  for (const CLI::Option* option : app.get_options()) {
    const std::string& group = option->get_group();
    if (group != kEarlyGroup && std::find(groups.begin(), groups.end(), group) == groups.end()) {
      groups.push_back(group);
    }
  }
  return groups;
}

// The words of text in lines of at most width characters.
std::vector<std::string> Wrapped(const std::string& text, std::size_t width) {
  std::vector<std::string> lines(1);
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) {
      lines.emplace_back();
    }
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word;
  }
  return lines;
}

std::string Layout(const std::vector<Row>& rows) {
  std::size_t column = 0;
  for (const Row& row : rows) {
    if (!row.heading && row.name.size() <= kMaxNameColumn)
      column = std::max(column, row.name.size());
  }
  column += 2;
  std::string text;
  for (const Row& row : rows) {
    if (row.heading) {
      text += "\n" + row.name + ":\n";
      continue;
    }
    text += row.name;
    const std::vector<std::string> lines = Wrapped(row.about, kWidth - column);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::size_t at = i == 0 && row.name.size() < column ? row.name.size() : 0;
      if (at == 0) text += "\n";
      if (!lines[i].empty()) text += std::string(column - at, ' ') + lines[i];
    }
    text += "\n";
  }
  return text;
}

}  // namespace

std::string HelpFormatter::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
  // CLI11 asks the command that was given; the page is the program's.
  while (app->get_parent() != nullptr) app = app->get_parent();
  const std::vector<const CLI::App*> commands = app->get_subcommands({});
  std::string text =
      "usage: " + app->get_name() + " [options]" + (commands.empty() ? "" : " COMMAND") + "\n";
  for (const std::string& line : Wrapped(app->get_description(), kWidth)) text += line + "\n";
  std::vector<Row> rows;
  if (!commands.empty()) rows.push_back({"Commands", "", true});
  for (const CLI::App* command : commands) {
    const std::string operand = command->get_option("operand")->get_type_name();
    rows.push_back({"  " + command->get_name() + (operand.empty() ? "" : " " + operand),
                    command->get_description()});
    AddOptions(rows, *command, kCommandGroup, "    ");
  }
  for (const std::string& group : Groups(*app)) {
    rows.push_back({group, "", true});
    AddOptions(rows, *app, group, "  ");
  }
  text += Layout(rows);
  const std::string footer = app->get_footer();
  if (!footer.empty()) text += "\n" + footer + (footer.back() == '\n' ? "" : "\n");
  return text;
}

}  // namespace corvane::cmdline
