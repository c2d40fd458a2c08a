#pragma once
// What the program trusts in the files it fetches from the maker's download and tools hosts:
// the build's signing key, and the signed manifest published beside each asset (ASSET URL +
// ".manifest", and its Ed25519 signature at ASSET URL + ".manifest.sig"). The self-update and
// the profile installer check every asset against it before they use it.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/http.h"
#include "sign/manifest.h"

namespace zoze {

/// The build setting that names the key the program trusts.
inline constexpr std::string_view kReleaseKeySetting = "ZOZE_UPDATE_PUBLIC_KEY";

/// The 32-byte Ed25519 public key the build trusts, or nullopt for a build that trusts none.
std::optional<std::string> trustedReleaseKey();

/// The error for a build that trusts no key, saying what `what` cannot do and how to build a
/// program that can: "WHAT: this build trusts no signing key; build with
/// cmake -DZOZE_UPDATE_PUBLIC_KEY=HEX (the release signer's Ed25519 public key, 64 hexadecimal
/// digits)".
Error noTrustedKey(std::string_view what);

/// Fetches the manifest published beside the asset at `assetURL` and its signature, and hands
/// back the manifest once the signature verifies under the build's key and the manifest is for
/// `assetName`. Errors (each prefixed by "WHAT: "): noTrustedKey, a transport failure, a status
/// other than 200, "the manifest's signature does not verify", a malformed manifest, and "the
/// manifest is for OTHER, not NAME".
Result<sign::Manifest> fetchManifest(http::Client& client, const std::string& assetURL,
                                     const std::string& assetName, std::string_view what);

/// The body of a GET that must answer 200 ("bad http status from URL: 404 Not Found"), at most
/// `limit` bytes ("response larger than expected").
Result<std::string> fetchRelease(http::Client& client, const std::string& url, size_t limit);

/// Checks that `sha256` (64 lower-case hexadecimal digits) is the manifest's digest:
/// "WHAT: NAME does not match its manifest's SHA-256" otherwise.
Error matchesManifest(const sign::Manifest& manifest, std::string_view sha256,
                      std::string_view what);

}  // namespace zoze
