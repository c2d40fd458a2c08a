// The `versions` command.

#include "shell/commands.h"

namespace zoze {

void cmdVersions(cli::Command& cmd) {
  cmd.spec = "[-d] [-u] TOOL [OS] [ARCH]";
  cmd.longDescription = "Available Options: go, tinygo, rust, php, nginx";
  cmd.stringArg("TOOL", "", "Available Options: go, tinygo, rust, php, nginx");
  cmd.stringArg("OS", "current",
                "Operating System Options: Default current, windows, linux, darwin, freebsd");
  cmd.stringArg("ARCH", "current",
                "Architecture Options: Default current, amd64, 386, arm64, armv6l, ppc64, "
                "ppc64le, s390x");
  cmd.boolOpt("u", false, "Get the download URL");
  cmd.boolOpt("d", false, "Download File");
  cmd.action = [] { notAvailable("versions"); };
}

}  // namespace zoze
