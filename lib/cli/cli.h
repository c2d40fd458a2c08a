#pragma once
// The command tree and its parser: commands selected level by level by their aliases, each
// command's words matched against its usage spec, help and usage errors on standard error.
//
// Spec grammar: "-x" a short option, "--word" a long option, UPPER a positional argument,
// "[ ... ]" optional, "a | b" alternatives, "( ... )" a group, "..." repeats the element before it,
// "[OPTIONS]" any declared option in any order. Options stand before arguments; options that are
// next to each other in the spec may be given in any order among themselves.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zoze::cli {

struct Command;

/// Declares a command's spec, options, arguments, subcommands and action when it is selected.
using Setup = std::function<void(Command&)>;
/// Runs when the words end at the command.
using Action = std::function<void()>;

enum class OptionKind { Bool, String, Int };

/// Whether help shows an option's default value.
enum class ValueInHelp { Shown, Hidden };

struct Option {
  OptionKind kind = OptionKind::Bool;
  /// Spelled as on the command line: "-v", "--verbose".
  std::vector<std::string> names;
  std::string description;
  ValueInHelp valueInHelp = ValueInHelp::Shown;
  std::shared_ptr<bool> boolCell;
  std::shared_ptr<std::string> stringCell;
  std::shared_ptr<long> intCell;
  /// The keyword values the option's value is matched against, when they are known: listed in
  /// the manual page and offered by the shell completions. The parser does not check them.
  std::vector<std::string> choices;
};

struct Argument {
  std::string name;
  std::string description;
  ValueInHelp valueInHelp = ValueInHelp::Shown;
  std::shared_ptr<std::string> cell;
  /// The keyword values the argument is matched against; see Option::choices.
  std::vector<std::string> choices;
};

struct Command {
  /// The words that select the command; the first is its name in usage lines.
  std::vector<std::string> aliases;
  std::string description;
  /// Shown instead of the description in the long help, when set.
  std::string longDescription;
  /// Computes the long description when it is shown, for texts that cost work to make.
  std::function<std::string()> lazyLongDescription;
  /// The usage grammar; when left empty it becomes "[OPTIONS] " (if there are options) and each
  /// argument's name followed by a blank.
  std::string spec;
  std::vector<Option> options;
  std::vector<Argument> arguments;
  std::vector<std::unique_ptr<Command>> subcommands;
  Setup setup;
  Action action;

  /// Declares a Bool option. `names` holds the letters or words separated by blanks ("v" or
  /// "v verbose"); the returned cell holds the default until parsing stores the given value.
  bool& boolOpt(std::string_view names, bool defaultValue, std::string_view description,
                ValueInHelp valueInHelp = ValueInHelp::Shown);
  /// Declares a String option; see boolOpt.
  std::string& stringOpt(std::string_view names, std::string_view defaultValue,
                         std::string_view description);
  /// Declares an Int option; see boolOpt.
  long& intOpt(std::string_view names, long defaultValue, std::string_view description);
  /// Declares a String argument (an upper-case name); its cell holds the default when the
  /// argument is absent.
  std::string& stringArg(std::string_view name, std::string_view defaultValue,
                         std::string_view description);
  /// Records the keyword values of the declared option (a name as written: "-a") or argument
  /// ("TYPE") named `name`, for the manual page and the completions.
  void choices(std::string_view name, std::vector<std::string> values);
  /// Registers a subcommand under its blank-separated aliases; `setup` runs when it is selected.
  void command(std::string_view aliases, std::string_view description, Setup setup);
};

/// A command tree's root, made with its blank-separated aliases and description.
std::unique_ptr<Command> makeRoot(std::string_view aliases, std::string_view description);

/// Parses `args` (without the program path) from `root` down and runs the selected command's
/// action. `versionText` makes the text printed for a first word "-v" at the root.
/// Ends the process: status 0 after help or the version text, status 2 after a usage error or
/// for a group given without a subcommand. Otherwise returns after the action.
void run(Command& root, std::span<const std::string> args,
         const std::function<std::string()>& versionText);

// The pieces below are exposed for tests and for the root help printed with no arguments.

/// The help text: long (long description) or short (description) form, for the command path
/// given by the names of the root and of each selected command.
enum class HelpForm { Short, Long };
std::string helpText(const Command& command, std::span<const std::string> path, HelpForm form);

/// The default value as help shows it after "default": texts quoted, a Bool only when true;
/// empty when there is none to show or the option or argument hides it.
std::string defaultValueText(const Option& option);
std::string defaultValueText(const Argument& argument);

/// The spec as used: the declared one or the one made from the options and arguments.
std::string effectiveSpec(const Command& command);

/// Matches the words against the command's spec and stores the values in the cells. Returns the
/// empty text on success, else "incorrect usage" or the conversion error of a value.
std::string matchWords(Command& command, std::span<const std::string> words);

}  // namespace zoze::cli
