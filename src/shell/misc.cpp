#include "shell/misc.h"

#include <fmt/format.h>

#include "digest/digest.h"
#include "format/print.h"
#include "http/http.h"
#include "platform/target.h"
#include "shell/stamps.h"
#include "shell/variables.h"
#include "sign/sign.h"
#include "sys/sys.h"
#include "sys/beneath.h"

namespace zoze {
namespace {

// The maker's download host is a build setting (cmake -DZOZE_DOWNLOAD_HOST=name).
constexpr const char* kUpdateBaseURL = "https://" ZOZE_DOWNLOAD_HOST "/download.php?f=";

// The public key that release assets are signed with, a build setting
// (cmake -DZOZE_UPDATE_PUBLIC_KEY=hex). It lies behind a marker in a section of its own, so that
// the tests can make a copy of the program that trusts a key pair they generate; anyone who can
// rewrite the executable can change what it trusts anyway, so this opens no way around the check.
constexpr char kUpdateKeyMarker[] = "zoze-update-key:";
[[gnu::used, gnu::section(".zoze_update_key")]] const char kUpdateKeyRecord[] =
    "zoze-update-key:" ZOZE_UPDATE_PUBLIC_KEY;

// Release assets are a few megabytes; anything far larger is not one.
constexpr size_t kMaxAssetSize = size_t{256} << 20;
constexpr size_t kMaxSignatureSize = 4096;

std::string_view builtInUpdateKey() {
  return std::string_view(kUpdateKeyRecord + sizeof kUpdateKeyMarker - 1);
}

// The body of a GET that must answer 200, at most `limit` bytes.
Result<std::string> fetchRelease(http::Client& client, const std::string& url, size_t limit) {
  std::string body;
  http::Request request;
  request.url = url;
  request.sink = [&body, limit](std::string_view piece) -> Error {
    if (body.size() + piece.size() > limit) return Error("response larger than expected");
    body.append(piece);
    return {};
  };
  auto reply = client.send(request);
  if (reply.error) return reply.error;
  if (reply.response->status != 200) {
    return Error(fmt::format("bad http status from {}: {}", url, reply.response->statusText));
  }
  return body;
}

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
  std::string url = fmt::format("{}zoze_{}_{}", kUpdateBaseURL, kTargetOS, kTargetArch);
  println("Downloading", url);
  return url;
}

Error verifyRelease(std::string_view asset, std::string_view signature, std::string_view keyHex) {
  auto key = sign::publicKeyFromHex(keyHex);
  if (!key) return Error("update: this build trusts no signing key");
  if (!sign::verifyDetached(asset, signature, *key)) {
    return Error("update: the release's signature does not verify");
  }
  return {};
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

Error doUpdate(const std::string& url) {
  if (!sign::publicKeyFromHex(builtInUpdateKey())) {
    return Error("update: this build trusts no signing key");
  }
  http::Client client;
  auto asset = fetchRelease(client, url, kMaxAssetSize);
  if (!asset) return asset.error();
  auto signature = fetchRelease(client, url + ".sig", kMaxSignatureSize);
  if (!signature) return signature.error();
  if (Error err = verifyRelease(*asset, *signature, builtInUpdateKey())) return err;
  return replaceExecutable(executablePath, *asset);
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
    // The outcome is not shown: the "Downloading" line is all an update prints.
    ignore(doUpdate(GetUpdateURL()));
  }
  if (debugAPP) print(diagnosticsReport());
}

}  // namespace zoze
