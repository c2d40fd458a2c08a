#pragma once
// Documents made from a command tree: the manual page and the shell completion scripts. They
// read the declared aliases, options, arguments and descriptions, so they follow the commands.

#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"

namespace zoze::cli {

/// Runs the setup of every command below `root`, depth first, so that each declares its
/// options, arguments and subcommands; no action runs. Setups run once: each is cleared after.
void declareAll(Command& root);

/// A section the tree does not describe, added after the commands; `body` is roff text.
struct ManSection {
  std::string title;
  std::string body;
};

struct ManInfo {
  /// The package version, shown in the page footer.
  std::string version;
  /// The date of the release (YYYY-MM-DD), shown in the page footer.
  std::string date;
  /// What the program does, for the NAME line that apropos and man -k search; the root's
  /// description when empty.
  std::string summary;
  /// Paragraphs of plain text for the DESCRIPTION section.
  std::vector<std::string> description;
  std::vector<ManSection> extraSections;
};

/// The manual page (section 1, roff) of a fully declared tree: NAME, SYNOPSIS, DESCRIPTION, the
/// root's OPTIONS, then under COMMANDS every command with its usage line, aliases, description,
/// arguments and options with their defaults and keyword values, then `info.extraSections`.
std::string manPage(const Command& root, const ManInfo& info);

/// Text safe inside a roff line: backslashes and hyphens escaped, no control word at its start.
std::string roff(std::string_view text);

/// Argument names whose values are file names: the completions offer files there.
bool isFileArgument(const std::string& name);

/// A bash completion script for the root's first alias, completing as the parser reads the
/// words: subcommands and their aliases where a command word goes; options only when a "-" is
/// typed, before the first argument and before "--" ("--help" only as a command's first word);
/// the keyword values of an option's value or an argument; file names at file arguments; and
/// nothing at any other value (URLs, seeds, numbers).
std::string bashCompletion(const Command& root);

/// The same completions for zsh (a #compdef file), with the descriptions of subcommands and
/// options.
std::string zshCompletion(const Command& root);

}  // namespace zoze::cli
