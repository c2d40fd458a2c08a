#pragma once
// The program's command tree, shared by the entry and the manual-page and completion generator.

#include <memory>

#include "cli/cli.h"

namespace zoze {

/// The root command "zoze" with its options and action and the twelve top-level commands; each
/// command's own options and subcommands are declared by its setup when it is selected.
std::unique_ptr<cli::Command> buildRoot();

}  // namespace zoze
