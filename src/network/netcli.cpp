// The `network` commands: check, leases, download, wol and ntp.

#include "shell/commands.h"

namespace zoze {

void cmdNetCheck(cli::Command& cmd) {
  cmd.action = [] { notAvailable("network check"); };
}

void cmdNetLeases(cli::Command& cmd) {
  cmd.action = [] { notAvailable("network leases"); };
}

void cmdNetDownLoader(cli::Command& cmd) {
  cmd.spec = "URL";
  cmd.stringArg("URL", "", "URL of file");
  cmd.action = [] { notAvailable("network download"); };
}

void cmdNetWOL(cli::Command& cmd) {
  cmd.spec = "IP MAC";
  cmd.stringArg("IP", "", "IP of Device");
  cmd.stringArg("MAC", "", "MAC of Device");
  cmd.action = [] { notAvailable("network wol"); };
}

void cmdNetNTP(cli::Command& cmd) {
  cmd.spec = "[-d] [-u] [POOL]";
  cmd.stringArg("POOL", "", "Pool to Query");
  cmd.boolOpt("d", false, "Print full details");
  cmd.boolOpt("u", false, "Print unix time");
  cmd.action = [] { notAvailable("network ntp"); };
}

}  // namespace zoze
