// The `profile` command.

#include "catalogue/profiles.h"
#include "format/print.h"
#include "shell/commands.h"

namespace zoze {

void cmdProfile(cli::Command& cmd) {
  cmd.spec = "PROFILE";
  cmd.longDescription = "Available Options: tmux, vim";
  std::string& toolInstall = cmd.stringArg("PROFILE", "", "Available Options: tmux, vim");
  cmd.choices("PROFILE", {"tmux", "vim"});
  cmd.action = [&toolInstall, &cmd] {
    if (toolInstall == "vim") {
      profileVIM();
    } else if (toolInstall == "tmux") {
      profileTMUX();
    } else {
      println(cmd.longDescription);
    }
  };
}

}  // namespace zoze
