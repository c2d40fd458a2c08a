#pragma once
// Release manifests: the small signed text that vouches for one downloadable asset (the
// self-update's executable, a profile archive). The signature covers the manifest, and the
// manifest names the asset, its version and its SHA-256, so a signed manifest can be replayed
// for nothing but the one asset and version it was written for. docs/release-manifest.md
// describes the format for the release scripts that write it.
//
//   zoze-manifest 1
//   asset zoze_linux_amd64
//   version 0.2.0
//   sha256 <64 lower-case hexadecimal digits>
//
// One field per line, the key and its value separated by one blank, every line ending in "\n";
// the first line is the format line, then each of the three fields exactly once, in any order.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zoze::sign {

struct Manifest {
  std::string asset;    // the asset's file name, "zoze_linux_amd64", "tmux.zip"
  std::string version;  // dot-separated numbers, "0.2.0"
  std::string sha256;   // the asset's SHA-256, 64 lower-case hexadecimal digits
};

/// The manifest written in `text`; an error naming what is wrong for anything but the form above
/// (a missing, repeated or unknown field, a version that is not dot-separated numbers, a digest
/// that is not 64 lower-case hexadecimal digits).
Result<Manifest> parseManifest(std::string_view text);

/// The manifest in `text` once `signature` (64 bytes, Ed25519) verifies for it under the 32-byte
/// `publicKey`: "the manifest's signature does not verify" otherwise, or parseManifest's error.
Result<Manifest> openManifest(std::string_view text, std::string_view signature,
                              std::string_view publicKey);

/// Compares two versions of dot-separated numbers part by part ("0.10" is above "0.9", a missing
/// part counts as 0): negative, zero or positive as `a` is below, equal to or above `b`; nullopt
/// when either is not such a version.
std::optional<int> compareVersions(std::string_view a, std::string_view b);

}  // namespace zoze::sign
