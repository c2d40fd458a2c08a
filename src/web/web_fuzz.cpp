// Feeds arbitrary bytes to the URL validator, the reference resolver and the page scanners: they
// must not crash, a resolved reference must be sendable as it is, and every reference they
// return must be a piece of the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "uri/uri.h"
#include "web/url.h"
#include "web/web.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  zoze::isURL(text);
  // A resolved reference is an http(s) URL that can stand in a request line as it is.
  std::string absolute = zoze::getValidURL("http://example.com/a/b?q", text);
  if (absolute != "invalid") {
    if (!absolute.starts_with("http://") && !absolute.starts_with("https://")) std::abort();
    size_t hostEnd = absolute.find('/', absolute.find("://") + 3);
    if (hostEnd == std::string::npos) std::abort();
    for (unsigned char c : absolute.substr(hostEnd)) {
      if (c <= 0x20 || c >= 0x7f || c == '#') std::abort();
    }
  }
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
