// Feeds arbitrary bytes to the URL validator, the reference resolver and the page scanners: they
// must not crash, and every reference they return must be a piece of the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "url/url.h"
#include "web/url.h"
#include "web/web.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  zoze::isURL(text);
  std::string absolute = zoze::getValidURL("http://example.com", text);
  if (absolute != "invalid" && !zoze::isURL(absolute)) std::abort();
  for (const char* kind : {"img", "link", "script", "font"}) {
    for (const std::string& reference : zoze::findTags(text, kind)) {
      if (reference.empty() || text.find(reference) == std::string::npos) std::abort();
    }
  }
  for (const char* family : {"ga", "adsense", "optimize", "woopra"}) {
    for (const std::string& match : zoze::findWebTags(text, family)) {
      if (match.empty() || text.find(match) == std::string::npos) std::abort();
    }
  }
  return 0;
}
