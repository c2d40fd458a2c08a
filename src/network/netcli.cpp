// The `network` commands: check, leases, download, wol and ntp.

#include "format/print.h"
#include "network/download.h"
#include "network/network.h"
#include "shell/commands.h"

namespace zoze {

void cmdNetCheck(cli::Command& cmd) {
  cmd.action = [] { checkInternet(); };
}

void cmdNetLeases(cli::Command& cmd) {
  cmd.action = [] { reportLeases(); };
}

void cmdNetDownLoader(cli::Command& cmd) {
  cmd.spec = "URL";
  std::string& downURL = cmd.stringArg("URL", "", "URL of file");
  cmd.action = [&downURL] { download(downURL); };
}

void cmdNetWOL(cli::Command& cmd) {
  cmd.spec = "IP MAC";
  std::string& ipAddr = cmd.stringArg("IP", "", "IP of Device");
  std::string& macAddr = cmd.stringArg("MAC", "", "MAC of Device");
  cmd.action = [&ipAddr, &macAddr] {
    // The progress line has no line end: a failure of the last send goes on a line of its own.
    if (Error err = wakeUDP(ipAddr + ":7", macAddr)) {
      println();
      println(err);
    }
  };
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
