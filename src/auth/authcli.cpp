// The `auth totp` and `auth htop` commands.

#include "shell/commands.h"

namespace zoze {

void cmdTOTP(cli::Command& cmd) {
  cmd.spec = "[-n] SEED";
  cmd.stringArg("SEED", "", "TOTP Seed");
  cmd.boolOpt("n", false, "Do an NTP request for time");
  cmd.action = [] { notAvailable("auth totp"); };
}

void cmdHOTP(cli::Command& cmd) {
  cmd.spec = "[-n] SEED";
  cmd.stringArg("SEED", "", "HOTP Seed");
  cmd.boolOpt("n", false, "Do an NTP request for time");
  cmd.action = [] { notAvailable("auth htop"); };
}

}  // namespace zoze
