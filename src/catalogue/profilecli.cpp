// The `profile` command.

#include "shell/commands.h"

namespace zoze {

void cmdProfile(cli::Command& cmd) {
  cmd.spec = "PROFILE";
  cmd.longDescription = "Available Options: tmux, vim";
  cmd.stringArg("PROFILE", "", "Available Options: tmux, vim");
  cmd.action = [] { notAvailable("profile"); };
}

}  // namespace zoze
