// The `install` command.

#include "shell/commands.h"

namespace zoze {

void cmdInstall(cli::Command& cmd) {
  cmd.spec = "TOOL";
  cmd.longDescription = "Available Options: kelt, go";
  cmd.stringArg("TOOL", "", "Available Options: kelt, go");
  cmd.action = [] { notAvailable("install"); };
}

}  // namespace zoze
