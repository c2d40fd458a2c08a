// The `network` commands: check, leases, download, wol and ntp.

#include "format/print.h"
#include "network/download.h"
#include "network/network.h"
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
  std::string& downURL = cmd.stringArg("URL", "", "URL of file");
  cmd.action = [&downURL] { download(downURL); };
}

void cmdNetWOL(cli::Command& cmd) {
  cmd.spec = "IP MAC";
  cmd.stringArg("IP", "", "IP of Device");
  cmd.stringArg("MAC", "", "MAC of Device");
  cmd.action = [] { notAvailable("network wol"); };
}

void cmdNetNTP(cli::Command& cmd) {
  cmd.spec = "[-d] [-u] [POOL]";
  std::string& poolAddr = cmd.stringArg("POOL", "", "Pool to Query");
  bool& detailsNTP = cmd.boolOpt("d", false, "Print full details");
  bool& unixStamp = cmd.boolOpt("u", false, "Print unix time");
  cmd.action = [&poolAddr, &detailsNTP, &unixStamp] {
    print(ntpTime(poolAddr, detailsNTP, unixStamp));
  };
}

}  // namespace zoze
