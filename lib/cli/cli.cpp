// The command tree: declaring commands, options and arguments, and walking the words level by
// level to the command that runs. The spec matcher is in spec.cpp, the help printer in help.cpp.
#include "cli/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "format/print.h"

namespace zoze::cli {
namespace {

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    // Trailing blanks leave start at the end of the text, which must not add an empty word.
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::vector<std::string> optionNames(std::string_view names) {
  std::vector<std::string> out;
  // The length of the word picks the dashes: "q quiet" becomes "-q" and "--quiet".
  for (auto& word : splitWords(names)) out.push_back((word.size() == 1 ? "-" : "--") + word);
  return out;
}

// Standard output is flushed first so that results already buffered there come out ahead of this
// message when both streams share a terminal.
void printTo(std::FILE* stream, const std::string& text) {
  flushStandardOutput();
  writeText(stream, text);
  std::fflush(stream);
}

[[noreturn]] void exitWith(int status) {
  flushStandardOutput();
  std::exit(status);
}

bool isAliasOf(const Command& command, const std::string& word) {
  for (const auto& alias : command.aliases) {
    if (alias == word) return true;
  }
  return false;
}

// A new option of `kind` at the end of the command's list, its cell still to be set.
Option& addOption(std::vector<Option>& options, OptionKind kind, std::string_view names,
                  std::string_view description) {
  // The reference points into the vector and may dangle once another option is added, so callers
  // finish with it before they return.
  Option& option = options.emplace_back();
  option.kind = kind;
  option.names = optionNames(names);
  option.description = description;
  return option;
}

}  // namespace

bool& Command::boolOpt(std::string_view names, bool defaultValue, std::string_view help,
                       ValueInHelp valueInHelp) {
  Option& option = addOption(options, OptionKind::Bool, names, help);
  option.valueInHelp = valueInHelp;
  // The caller receives a reference to this shared cell, not to the Option: growing the vector
  // moves its options, but the cell keeps its address as long as an Option holds it.
  option.boolCell = std::make_shared<bool>(defaultValue);
  return *option.boolCell;
}

std::string& Command::stringOpt(std::string_view names, std::string_view defaultValue,
                                std::string_view help) {
  Option& option = addOption(options, OptionKind::String, names, help);
  option.stringCell = std::make_shared<std::string>(defaultValue);
  return *option.stringCell;
}

long& Command::intOpt(std::string_view names, long defaultValue, std::string_view help) {
  Option& option = addOption(options, OptionKind::Int, names, help);
  option.intCell = std::make_shared<long>(defaultValue);
  return *option.intCell;
}

std::string& Command::stringArg(std::string_view name, std::string_view defaultValue,
                                std::string_view help) {
  Argument argument{std::string(name),
                    std::string(help),
                    ValueInHelp::Shown,
                    std::make_shared<std::string>(defaultValue),
                    {}};
  // The stored copy shares its cell with the local, so the reference returned below outlives the
  // local.
  arguments.push_back(argument);
  return *argument.cell;
}

void Command::choices(std::string_view name, std::vector<std::string> values) {
  for (auto& option : options) {
    // Option names are stored with their dashes, so a bare "a" matches no option here and goes on
    // to the arguments.
    if (std::find(option.names.begin(), option.names.end(), name) != option.names.end()) {
      option.choices = std::move(values);
      return;
    }
  }
  for (auto& argument : arguments) {
    if (argument.name == name) {
      argument.choices = std::move(values);
      return;
    }
  }
  // A name that was never declared is a mistake in the command's setup.
  std::fprintf(stderr, "choices for undeclared %.*s\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

void Command::command(std::string_view aliasList, std::string_view desc, Setup setupFn) {
  auto child = std::make_unique<Command>();
  child->aliases = splitWords(aliasList);
  child->description = desc;
  // The setup is only stored; run() calls it when the words select this child. Until then the
  // child has just its aliases and description.
  child->setup = std::move(setupFn);
  subcommands.push_back(std::move(child));
}

std::unique_ptr<Command> makeRoot(std::string_view aliasList, std::string_view desc) {
  auto root = std::make_unique<Command>();
  root->aliases = splitWords(aliasList);
  root->description = desc;
  return root;
}

// Each pass of the loop handles one level: the words before the first subcommand alias belong to
// the current command, those after it to the selected one. For "c -h" the first pass selects c and
// matches no words at the root; the second finds "-h" in front and prints the help of c. The
// root's own setup is not called, so the root must be fully declared beforehand, with at least one
// alias.
void run(Command& root, std::span<const std::string> args,
         const std::function<std::string()>& versionText) {
  Command* command = &root;
  std::vector<std::string> path{root.aliases.front()};
  std::span<const std::string> words = args;
  for (;;) {
    // Tested before the spec is matched, so a leading "-v" at the root asks for the version
    // whatever the root's spec says.
    if (command == &root && !words.empty() && words.front() == "-v") {
      printTo(stderr, versionText() + "\n");
      exitWith(0);
    }
    if (!words.empty() && (words.front() == "-h" || words.front() == "--help")) {
      printTo(stderr, helpText(*command, path, HelpForm::Long));
      exitWith(0);
    }
    // Without a subcommand the split stays at the end, and all the remaining words are matched
    // against this command.
    size_t split = words.size();
    Command* selected = nullptr;
    for (size_t i = 0; i < words.size() && !selected; ++i) {
      for (auto& sub : command->subcommands) {
        if (isAliasOf(*sub, words[i])) {
          split = i;
          selected = sub.get();
          break;
        }
      }
    }
    // Matching comes before the child's setup, so this level's cells are already filled when that
    // setup runs, and a usage error ends the process first.
    std::string failure = matchWords(*command, words.first(split));
    if (!failure.empty()) {
      printTo(stderr, "Error: " + failure + "\n" + helpText(*command, path, HelpForm::Short));
      exitWith(2);
    }
    if (selected == nullptr) {
      if (command->action) {
        command->action();
        return;
      }
      printTo(stderr, helpText(*command, path, HelpForm::Short));
      exitWith(2);
    }
    // The setup must run before the next pass, which searches the child's subcommands and matches
    // words against its spec.
    if (selected->setup) selected->setup(*selected);
    // Help shows the first alias, whichever one was typed.
    path.push_back(selected->aliases.front());
    // Skips the alias too: with "-x c f" and c selected, split is 1 and the child gets just "f".
    words = words.subspan(split + 1);
    command = selected;
  }
}

}  // namespace zoze::cli
