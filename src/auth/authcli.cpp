// The `auth totp` and `auth htop` commands.

#include "auth/auth.h"
#include "shell/commands.h"

namespace zoze {
namespace {

constexpr const char* kSeedFromInput =
    "A SEED of \"-\" is read from standard input (one line), which keeps the secret out of the "
    "process list.";

}  // namespace

void cmdTOTP(cli::Command& cmd) {
  cmd.spec = "[-n] SEED";
  cmd.longDescription = std::string("TOTP code from a Base32 seed. ") + kSeedFromInput;
  std::string& userTOTPSEED = cmd.stringArg("SEED", "", "TOTP Seed");
  bool& ntpTimeTOTP = cmd.boolOpt("n", false, "Do an NTP request for time");
  cmd.action = [&userTOTPSEED, &ntpTimeTOTP] {
    printTOTP(userTOTPSEED, ntpTimeTOTP ? TimeSource::Ntp : TimeSource::LocalClock);
  };
}

void cmdHOTP(cli::Command& cmd) {
  cmd.spec = "[-n] SEED";
  cmd.longDescription =
      std::string("HOTP code from a Base32 seed, counter the current Unix time. ") + kSeedFromInput;
  std::string& userTOTPSEED = cmd.stringArg("SEED", "", "HOTP Seed");
  bool& ntpTimeTOTP = cmd.boolOpt("n", false, "Do an NTP request for time");
  cmd.action = [&userTOTPSEED, &ntpTimeTOTP] {
    printHOTP(userTOTPSEED, ntpTimeTOTP ? TimeSource::Ntp : TimeSource::LocalClock);
  };
}

}  // namespace zoze
