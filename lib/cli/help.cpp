// The help printer: the usage line, the description and the table of arguments, options and
// commands that -h, --help and usage errors show.
#include "base/text.h"
#include "cli/cli.h"
#include "format/print.h"
#include "tabwriter/tabwriter.h"

namespace zoze::cli {
namespace {

// The empty result for a missing default matters to joinNonEmpty, which then adds no blank after
// the description.
std::string defaultNote(const Option& option) {
  std::string value = defaultValueText(option);
  return value.empty() ? "" : "(default " + value + ")";
}

// Shows at most one short and one long name, the first of each; two characters, as in "-a", count
// as short. A long name alone is indented by four, the width of "-a, ", so that the long names
// line up.
std::string optionLabel(const Option& option) {
  std::string shortName, longName;
  for (const auto& name : option.names) {
    if (name.size() == 2 && shortName.empty()) shortName = name;
    if (name.size() > 2 && longName.empty()) longName = name;
  }
  if (!shortName.empty() && !longName.empty()) return shortName + ", " + longName;
  if (!shortName.empty()) return shortName;
  return "    " + longName;
}

// A description made only of blanks counts as missing, but one with text is passed on untrimmed.
std::string joinNonEmpty(const std::string& description, const std::string& note) {
  if (trim(description).empty()) return note;
  if (note.empty()) return description;
  return description + " " + note;
}

// One table entry: the label and the first line of its text, then one row per further line.
void writeEntry(TabWriter& table, const std::string& label, const std::string& text) {
  size_t start = 0;
  bool first = true;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string line(trim(text.substr(start, end == std::string::npos ? end : end - start)));
    // Further rows keep an empty first cell, so their text stays in the second column under the
    // first line.
    table.write("  " + (first ? label : std::string()) + "\t" + line + "\n");
    first = false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

std::string joinPath(std::span<const std::string> path) {
  std::string out;
  for (const auto& name : path) {
    if (!out.empty()) out += ' ';
    out += name;
  }
  return out;
}

}  // namespace

// Reads the cell as it is now, so the result is the default only until store writes a parsed value
// there. An empty result means there is nothing to show: a false bool or an empty string. An Int
// is shown even when it is 0.
std::string defaultValueText(const Option& option) {
  if (option.valueInHelp == ValueInHelp::Hidden) return "";
  switch (option.kind) {
    case OptionKind::Bool:
      return *option.boolCell ? "true" : "";
    case OptionKind::String:
      return option.stringCell->empty() ? "" : quote(*option.stringCell);
    case OptionKind::Int:
      return std::to_string(*option.intCell);
  }
  return "";
}

std::string defaultValueText(const Argument& argument) {
  if (argument.valueInHelp == ValueInHelp::Hidden || argument.cell->empty()) return "";
  return quote(*argument.cell);
}

std::string helpText(const Command& command, std::span<const std::string> path, HelpForm form) {
  const std::string pathText = joinPath(path);
  std::string out = "\nUsage: " + pathText;
  // effectiveSpec can end in a blank, which would otherwise show up before COMMAND or at the
  // line's end.
  std::string spec(trim(effectiveSpec(command)));
  if (!spec.empty()) out += " " + spec;
  if (!command.subcommands.empty()) out += " COMMAND [arg...]";
  out += "\n\n";
  std::string description = command.description;
  if (form == HelpForm::Long) {
    // The callback wins over the stored long text and is called only for the long form. If the
    // chosen text is empty, the short description stays.
    std::string longText =
        command.lazyLongDescription ? command.lazyLongDescription() : command.longDescription;
    if (!longText.empty()) description = longText;
  }
  if (!description.empty()) out += description + "\n";

  // The table's first column is one block across all sections (the empty rows between them
  // hold a tab too), as wide as its widest cell plus three, and at least fifteen.
  TabWriter table([&out](std::string_view text) { out += text; }, 15, 3, ' ', CellAlign::Left);
  if (!command.arguments.empty()) {
    table.write("\t\nArguments:\t\n");
    for (const auto& argument : command.arguments) {
      std::string note = argument.valueInHelp == ValueInHelp::Hidden || argument.cell->empty()
                             ? ""
                             : "(default " + quote(*argument.cell) + ")";
      writeEntry(table, argument.name, joinNonEmpty(argument.description, note));
    }
  }
  if (!command.options.empty()) {
    table.write("\t\nOptions:\t\n");
    for (const auto& option : command.options) {
      writeEntry(table, optionLabel(option), joinNonEmpty(option.description, defaultNote(option)));
    }
  }
  if (!command.subcommands.empty()) {
    table.write("\t\nCommands:\t\n");
    for (const auto& sub : command.subcommands) {
      std::string aliases;
      for (const auto& alias : sub->aliases) aliases += (aliases.empty() ? "" : ", ") + alias;
      table.write("  " + aliases + "\t" + sub->description + "\n");
    }
    table.write("\t\nRun '" + pathText + " COMMAND --help' for more information on a command.\n");
  }
  // The table writes into out through its callback, so it has to be flushed before out is
  // returned.
  table.flush();
  return out;
}

}  // namespace zoze::cli
