#include "shell/release.h"

#include <fmt/format.h>

#include "sign/sign.h"

namespace zoze {
namespace {

// The public key that release manifests are signed with, a build setting
// (cmake -DZOZE_UPDATE_PUBLIC_KEY=hex). It lies behind a marker in a section of its own, so that
// the tests can make a copy of the program that trusts a key pair they generate; anyone who can
// rewrite the executable can change what it trusts anyway, so this opens no way around the check.
constexpr char kUpdateKeyMarker[] = "zoze-update-key:";
[[gnu::used, gnu::section(".zoze_update_key")]] const char kUpdateKeyRecord[] =
    "zoze-update-key:" ZOZE_UPDATE_PUBLIC_KEY;

constexpr size_t kMaxManifestSize = 4096;
constexpr size_t kMaxSignatureSize = 4096;

}  // namespace

std::optional<std::string> trustedReleaseKey() {
  return sign::publicKeyFromHex(std::string_view(kUpdateKeyRecord + sizeof kUpdateKeyMarker - 1));
}

Error noTrustedKey(std::string_view what) {
  return Error(fmt::format(
      "{}: this build trusts no signing key; build with cmake -D{}=HEX (the release signer's "
      "Ed25519 public key, 64 hexadecimal digits)",
      what, kReleaseKeySetting));
}

Result<std::string> fetchRelease(http::Client& client, const std::string& url, size_t limit) {
  std::string body;
  http::Request request;
  request.url = url;
  request.httpsOnly = true;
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

Result<sign::Manifest> fetchManifest(http::Client& client, const std::string& assetURL,
                                     const std::string& assetName, std::string_view what) {
  auto key = trustedReleaseKey();
  if (!key) return noTrustedKey(what);
  auto prefixed = [what](const Error& err) {
    return Error(fmt::format("{}: {}", what, err.message()));
  };
  auto text = fetchRelease(client, assetURL + ".manifest", kMaxManifestSize);
  if (!text) return prefixed(text.error());
  auto signature = fetchRelease(client, assetURL + ".manifest.sig", kMaxSignatureSize);
  if (!signature) return prefixed(signature.error());
  auto manifest = sign::openManifest(*text, *signature, *key);
  if (!manifest) return prefixed(manifest.error());
  if (manifest->asset != assetName) {
    return Error(
        fmt::format("{}: the manifest is for {}, not {}", what, manifest->asset, assetName));
  }
  return manifest;
}

Error matchesManifest(const sign::Manifest& manifest, std::string_view sha256,
                      std::string_view what) {
  if (manifest.sha256 == sha256) return {};
  return Error(fmt::format("{}: {} does not match its manifest's SHA-256", what, manifest.asset));
}

}  // namespace zoze
