// The `git` commands: clone, head and log.

#include "git/git.h"
#include "shell/commands.h"

namespace zoze {

void cmdGitClone(cli::Command& cmd) {
  cmd.spec = "[-f] URL PATH";
  std::string& urlVar = cmd.stringArg("URL", "", "Repo URL");
  std::string& pathVar = cmd.stringArg("PATH", "", "Path to clone into");
  // Accepted and shown in the help; the clone runs the same with it.
  cmd.boolOpt("f", false, "Force repo cleanup before cloning");
  cmd.action = [&urlVar, &pathVar] { clonerepo(urlVar, pathVar); };
}

void cmdGitHead(cli::Command& cmd) {
  cmd.spec = "URL";
  std::string& urlVar = cmd.stringArg("URL", "", "Repo URL");
  cmd.action = [&urlVar] { headrepo(urlVar); };
}

void cmdGitLog(cli::Command& cmd) {
  cmd.spec = "URL";
  std::string& urlVar = cmd.stringArg("URL", "", "Repo URL");
  cmd.action = [&urlVar] { logrepo(urlVar); };
}

}  // namespace zoze
