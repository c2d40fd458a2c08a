// The `git` commands: clone, head and log.

#include "shell/commands.h"

namespace zoze {

void cmdGitClone(cli::Command& cmd) {
  cmd.spec = "[-f] URL PATH";
  cmd.stringArg("URL", "", "Repo URL");
  cmd.stringArg("PATH", "", "Path to clone into");
  cmd.boolOpt("f", false, "Force repo cleanup before cloning");
  cmd.action = [] { notAvailable("git clone"); };
}

void cmdGitHead(cli::Command& cmd) {
  cmd.spec = "URL";
  cmd.stringArg("URL", "", "Repo URL");
  cmd.action = [] { notAvailable("git head"); };
}

void cmdGitLog(cli::Command& cmd) {
  cmd.spec = "URL";
  cmd.stringArg("URL", "", "Repo URL");
  cmd.action = [] { notAvailable("git log"); };
}

}  // namespace zoze
