// The `install` command.

#include "catalogue/install.h"
#include "format/print.h"
#include "shell/commands.h"

namespace zoze {

void cmdInstall(cli::Command& cmd) {
  cmd.spec = "TOOL";
  cmd.longDescription = "Available Options: kelt, go";
  std::string& toolInstall = cmd.stringArg("TOOL", "", "Available Options: kelt, go");
  cmd.choices("TOOL", {"go", "golang", "zoze"});
  cmd.action = [&toolInstall, &cmd] {
    if (toolInstall == "go" || toolInstall == "golang") {
      installgolang();
    } else if (toolInstall == "zoze" || toolInstall == "raruvive") {
      installkeltools();
    } else {
      println(cmd.longDescription);
    }
  };
}

}  // namespace zoze
