// The `hardware` command.

#include "shell/commands.h"

namespace zoze {

void cmdHardware(cli::Command& cmd) {
  cmd.spec = "TYPE";
  cmd.stringArg("TYPE", "", "Valid Options: bench, ram, bat, slots, firmware, system, cpu");
  cmd.action = [] { notAvailable("hardware"); };
}

}  // namespace zoze
