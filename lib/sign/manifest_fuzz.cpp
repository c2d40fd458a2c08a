// Feeds arbitrary texts to the manifest parser and the version order: a manifest that parses
// must hold exactly the form it describes, and the order must be antisymmetric.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sign/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = zoze::sign::parseManifest(text);
  if (manifest) {
    if (manifest->asset.empty() || manifest->sha256.size() != 64) std::abort();
    if (zoze::sign::compareVersions(manifest->version, manifest->version) != 0) std::abort();
  }
  size_t cut = text.find('\n');
  if (cut != std::string_view::npos) {
    std::string_view a = text.substr(0, cut);
    std::string_view b = text.substr(cut + 1);
    auto ab = zoze::sign::compareVersions(a, b);
    auto ba = zoze::sign::compareVersions(b, a);
    if (ab.has_value() != ba.has_value() || (ab && *ab != -*ba)) std::abort();
  }
  return 0;
}
