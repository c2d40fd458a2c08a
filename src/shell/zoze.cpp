// The program's entry: the start-up state, the command tree, and the parser.

#include <string>
#include <vector>

#include "cli/cli.h"
#include "format/print.h"
#include "shell/commandtree.h"
#include "shell/misc.h"
#include "shell/variables.h"

int main(int argc, char** argv) {
  using namespace zoze;
  checkStandardOutputAtExit();
  // Command actions read this state, so it must be filled before cli::run.
  initStartupState();
  auto root = buildRoot();
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::run(*root, args, fullversion);
  if (args.empty()) {
    std::string root_path = root->aliases.front();
    // Flushed before the help goes to standard error, so that the two streams keep their order on
    // a shared terminal.
    flushStandardOutput();
    writeText(stderr, cli::helpText(*root, std::span(&root_path, 1), cli::HelpForm::Long));
  }
  flushStandardOutput();
  return 0;
}
