#include "shell/misc.h"

#include <fmt/format.h>

#include "digest/digest.h"
#include "format/print.h"
#include "platform/target.h"
#include "shell/stamps.h"
#include "shell/variables.h"
#include "sys/sys.h"

namespace zoze {
namespace {

// The maker's download host is a build setting (cmake -DZOZE_UPDATE_BASE_URL=...).
constexpr const char* kUpdateBaseURL = ZOZE_UPDATE_BASE_URL;

constexpr const char* kCopyright = "Copyright (c) 2026 The zoze authors";

}  // namespace

std::string fullversion() {
  auto digest = digestFile(DigestKind::SHA256, executablePath);
  return fmt::format("raruvive v{}\n Build: {}\n GIT: {}\n SHA256: {}\n {}", buildVersion,
                     buildTime, buildCommit, digest ? *digest : "", kCopyright);
}

std::string GetUpdateURL() {
  std::string url = fmt::format("{}zoze_{}_{}", kUpdateBaseURL, kTargetOS, kTargetArch);
  println("Downloading", url);
  return url;
}

std::string diagnosticsReport() {
  unsigned uid = sys::realUserId();
  unsigned gid = sys::realGroupId();
  sys::UserAccount account;
  if (auto found = sys::lookupUserId(uid)) {
    account = *found;
  } else {
    account.username = sys::getEnv("USER");
    account.homeDir = sys::getEnv("HOME");
    account.uid = std::to_string(uid);
    account.gid = std::to_string(gid);
  }
  std::string out = fmt::format("OS [ {} ] | Arch [ {} ]\n", kTargetOS, kTargetArch);
  out += fmt::format("Username [ {} / {} ]\nUID [ {} / {} ]\nGID [ {} / {} ]\nHome [ {} ]\n",
                     account.username, account.name, uid, account.uid, gid, account.gid,
                     account.homeDir);
  out += fmt::format("Effective Priv (U/G) [ {} / {} ]\n", sys::effectiveUserId(),
                     sys::effectiveGroupId());
  out += fmt::format("Exec [ {} ]\n", executablePath);
  return out;
}

void rootAction(bool updateAPP, bool debugAPP) {
  if (updateAPP) {
    GetUpdateURL();
    // FIXME: replacing the executable comes with the release catalogue.
    flushStandardOutput();
    writeText(stderr, "zoze: updating is not available in this build\n");
  }
  if (debugAPP) print(diagnosticsReport());
}

}  // namespace zoze
