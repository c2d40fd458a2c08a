#pragma once
// Documents made from a command tree: the manual page and the shell completion scripts. They
// read the declared aliases, options, arguments and descriptions, so they follow the commands.

#include <string>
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
  /// Paragraphs of plain text for the DESCRIPTION section.
  std::vector<std::string> description;
  std::vector<ManSection> extraSections;
};

/// The manual page (section 1, roff) of a fully declared tree: NAME, SYNOPSIS, DESCRIPTION, the
/// root's OPTIONS, then under COMMANDS every command with its usage line, aliases, description,
/// arguments and options with their defaults, then `info.extraSections`.
std::string manPage(const Command& root, const ManInfo& info);

/// Argument names whose values are file names: the completions offer files there.
bool isFileArgument(const std::string& name);

/// A bash completion script for the root's first alias: subcommands and their aliases, options,
/// and file names where a command takes a file argument.
std::string bashCompletion(const Command& root);

/// The same completions for zsh (a #compdef file), with each candidate's description.
std::string zshCompletion(const Command& root);

}  // namespace zoze::cli
