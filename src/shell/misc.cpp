#include "shell/misc.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "digest/digest.h"
#include "format/print.h"
#include "http/http.h"
#include "shell/release.h"
#include "shell/stamps.h"
#include "shell/variables.h"
#include "sign/manifest.h"
#include "sys/beneath.h"
#include "sys/sys.h"
#include "sys/target.h"

namespace zoze {
namespace {

// The maker's download host is a build setting (cmake -DZOZE_DOWNLOAD_HOST=name).
constexpr const char* kUpdateBaseURL = "https://" ZOZE_DOWNLOAD_HOST "/download.php?f=";

// Release assets are a few megabytes; anything far larger is not one.
constexpr size_t kMaxAssetSize = size_t{256} << 20;

std::string assetName() { return fmt::format("zoze_{}_{}", kTargetOS, kTargetArch); }

std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr const char* kCopyright = "Copyright (c) 2026 The zoze authors";

}  // namespace

std::string fullversion() {
  auto digest = digestFile(DigestKind::SHA256, executablePath);
  return fmt::format("raruvive v{}\n Build: {}\n GIT: {}\n SHA256: {}\n {}", buildVersion,
                     buildTime, buildCommit, digest ? *digest : "", kCopyright);
}

std::string GetUpdateURL() {
  std::string url = kUpdateBaseURL + assetName();
  println("Downloading", url);
  return url;
}

Error replaceExecutable(const std::string& executable, std::string_view contents) {
  std::string directory = directoryOf(executable);
  std::string name = executable.substr(executable.find_last_of('/') + 1);
  std::string newPath = directory + "/." + name + ".new";
  std::string oldPath = directory + "/." + name + ".old";

  // Made afresh rather than truncated, so that nothing planted under that name is written through.
  ignore(sys::removeFile(newPath));
  auto file = sys::createNew(newPath, 0755);
  if (!file) return file.error();
  Error err = file->write(contents);
  if (!err) err = file->sync();
  Error closeErr = file->close();
  if (!err) err = closeErr;
  // On every failure below, the partial or unused copy is removed before the failure is returned;
  // a removal that fails changes nothing the caller could act on.
  if (err) {
    ignore(sys::removeFile(newPath));
    return err;
  }

  ignore(sys::removeFile(oldPath));
  if (Error moved = sys::renameFile(executable, oldPath)) {
    ignore(sys::removeFile(newPath));
    return moved;
  }
  if (Error placed = sys::renameFile(newPath, executable)) {
    if (Error back = sys::renameFile(oldPath, executable)) {
      return Error(placed.message() + "; " + back.message());
    }
    ignore(sys::removeFile(newPath));
    return placed;
  }
  ignore(sys::removeFile(oldPath));
  return {};
}

Result<UpdateOutcome> doUpdate(const std::string& url) {
  http::Client client;
  // The manifest first: nothing large is fetched for a release that will not be taken.
  auto manifest = fetchManifest(client, url, assetName(), "update");
  if (!manifest) return manifest.error();
  auto order = sign::compareVersions(manifest->version, buildVersion);
  if (!order)
    return Error("update: this program's version " + std::string(buildVersion) +
                 " is not a version of dot-separated numbers");
  if (*order == 0) return UpdateOutcome::UpToDate;
  if (*order < 0) {
    return Error(fmt::format("update: refused version {}, older than this program's {}",
                             manifest->version, buildVersion));
  }
  auto asset = fetchRelease(client, url, kMaxAssetSize);
  if (!asset) return Error("update: " + asset.error().message());
  if (Error err = matchesManifest(*manifest, digestHex(DigestKind::SHA256, *asset), "update"))
    return err;
  if (Error err = replaceExecutable(executablePath, *asset))
    return Error("update: " + err.message());
  return UpdateOutcome::Replaced;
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
  Error failed;
  if (updateAPP) {
    auto outcome = doUpdate(GetUpdateURL());
    if (!outcome) {
      failed = outcome.error();
    } else if (*outcome == UpdateOutcome::UpToDate) {
      println(fmt::format("zoze {} is the current release", buildVersion));
    }
  }
  if (debugAPP) print(diagnosticsReport());
  if (failed) exitWithMessage(stderr, failed.message());
}

}  // namespace zoze
