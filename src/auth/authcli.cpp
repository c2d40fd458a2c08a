// The `auth totp` and `auth htop` commands.

#include "auth/auth.h"
#include "shell/commands.h"

namespace zoze {

// The action holds references to the seed and the -n choice, so it uses their values at the time
// it runs.
void cmdTOTP(cli::Command& cmd) {
  cmd.spec = "[-n] SEED";
  std::string& userTOTPSEED = cmd.stringArg("SEED", "", "TOTP Seed");
  bool& ntpTimeTOTP = cmd.boolOpt("n", false, "Do an NTP request for time");
  cmd.action = [&userTOTPSEED, &ntpTimeTOTP] {
    printTOTP(userTOTPSEED, ntpTimeTOTP ? TimeSource::Ntp : TimeSource::LocalClock);
  };
}

// Differs from cmdTOTP in the counter: at Unix time 59 this uses 59 itself, where 30-second steps
// give 1.
void cmdHOTP(cli::Command& cmd) {
  cmd.spec = "[-n] SEED";
  std::string& userTOTPSEED = cmd.stringArg("SEED", "", "HOTP Seed");
  bool& ntpTimeTOTP = cmd.boolOpt("n", false, "Do an NTP request for time");
  cmd.action = [&userTOTPSEED, &ntpTimeTOTP] {
    printHOTP(userTOTPSEED, ntpTimeTOTP ? TimeSource::Ntp : TimeSource::LocalClock);
  };
}

}  // namespace zoze
