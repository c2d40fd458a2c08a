/*
 * Reads a manifest in one pass over its lines and orders version numbers. On the signed path
 * openManifest checks the signature over the raw bytes first, and the parser sees the text only
 * once that holds. Parsing and comparing share versionParts, so a version that parses can also be
 * ordered. Nothing is kept between calls.
 */
#include "sign/manifest.h"

#include <algorithm>
#include <vector>

#include "sign/sign.h"

namespace zoze::sign {
namespace {

constexpr std::string_view kFormatLine = "zoze-manifest 1";
// A manifest is four short lines; anything far larger is not one.
constexpr size_t kMaxManifestSize = 4096;

// The numbers of a version, or nullopt when it is not dot-separated decimal numbers.
std::optional<std::vector<std::string_view>> versionParts(std::string_view version) {
  // The parts are views into the caller's text, which must outlive them. "0.02.10" gives "0", "2",
  // "10".
  std::vector<std::string_view> parts;
  while (true) {
    size_t dot = version.find('.');
    std::string_view part = version.substr(0, dot);
    // "1." leaves an empty rest after its dot, so the next round refuses it here, as "" and ".1"
    // are refused. The cap of 18 counts leading zeros, which are dropped only afterwards.
    if (part.empty() || part.size() > 18) return std::nullopt;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    // Leading zeros would let two texts name one version.
    while (part.size() > 1 && part.front() == '0') part.remove_prefix(1);
    parts.push_back(part);
    if (dot == std::string_view::npos) return parts;
    version.remove_prefix(dot + 1);
  }
}

bool isLowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Result<Manifest> parseManifest(std::string_view text) {
  if (text.size() > kMaxManifestSize) return Error("manifest: larger than 4096 bytes");
  if (!text.ends_with('\n')) return Error("manifest: not a text of whole lines");
  Manifest manifest;
  bool seenAsset = false, seenVersion = false, seenDigest = false;
  bool first = true;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // `end` is never npos here: the text ends in a newline, and each round removes exactly one
    // whole line.
    text.remove_prefix(end + 1);
    if (first) {
      if (line != kFormatLine) return Error("manifest: not a zoze manifest of format 1");
      first = false;
      continue;
    }
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank == 0 || blank + 1 == line.size()) {
      return Error("manifest: malformed line");
    }
    std::string_view key = line.substr(0, blank);
    std::string_view value = line.substr(blank + 1);
    for (char c : value) {
      // A second blank after the key falls into the value and is refused here. Without the cast,
      // bytes from 0x80 up would be negative where char is signed and count as control characters.
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
        return Error("manifest: malformed value of " + std::string(key));
      }
    }
    // One pointer answers two questions: null means an unknown key, and a flag already set means a
    // repeated one.
    bool* seen = key == "asset"     ? &seenAsset
                 : key == "version" ? &seenVersion
                 : key == "sha256"  ? &seenDigest
                                    : nullptr;
    if (seen == nullptr) return Error("manifest: unknown field " + std::string(key));
    if (*seen) return Error("manifest: repeated field " + std::string(key));
    *seen = true;
    if (key == "asset") {
      manifest.asset = value;
    } else if (key == "version") {
      if (!versionParts(value)) return Error("manifest: malformed version");
      manifest.version = value;
    } else {
      if (value.size() != 64 || !isLowerHex(value)) return Error("manifest: malformed sha256");
      manifest.sha256 = value;
    }
  }
  if (first) return Error("manifest: not a zoze manifest of format 1");
  if (!seenAsset) return Error("manifest: no asset field");
  if (!seenVersion) return Error("manifest: no version field");
  if (!seenDigest) return Error("manifest: no sha256 field");
  return manifest;
}

Result<Manifest> openManifest(std::string_view text, std::string_view signature,
                              std::string_view publicKey) {
  if (!verifyDetached(text, signature, publicKey)) {
    return Error("the manifest's signature does not verify");
  }
  return parseManifest(text);
}

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  auto left = versionParts(a);
  auto right = versionParts(b);
  if (!left || !right) return std::nullopt;
  size_t count = std::max(left->size(), right->size());
  for (size_t i = 0; i < count; ++i) {
    std::string_view x = i < left->size() ? (*left)[i] : "0";
    std::string_view y = i < right->size() ? (*right)[i] : "0";
    // Without leading zeros the longer number is the larger: "9" is below "10" by size alone. At
    // equal size, text order is numeric order, so no part is converted to an integer that could
    // overflow.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

}  // namespace zoze::sign
