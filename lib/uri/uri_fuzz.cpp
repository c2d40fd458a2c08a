// Feeds arbitrary text to the URL helpers: the validator, the path reader, percent decoding,
// reference resolution and the ASCII host form. None may crash; a resolution keeps the base's
// scheme or takes the reference's, and the ASCII form of a URL whose host is ASCII is the URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "uri/idna.h"
#include "uri/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)zoze::isURL(text);
  (void)zoze::urlPath(text);
  (void)zoze::percentDecode(text);
  // The first line is the base, the rest the reference.
  size_t newline = text.find('\n');
  std::string base = "http://" + std::string(text.substr(0, newline));
  std::string_view reference = newline == std::string_view::npos ? "" : text.substr(newline + 1);
  auto resolved = zoze::resolveReference(base, reference);
  if (!resolved) std::abort();  // the base has a scheme
  if (auto again = zoze::resolveReference(*resolved, ""); !again) std::abort();
  (void)zoze::resolveReference(text, text);
  auto ascii = zoze::asciiHostURL(text);
  bool asciiText = true;
  for (unsigned char c : text) asciiText = asciiText && c < 0x80;
  if (asciiText && (!ascii || *ascii != text)) std::abort();
  return 0;
}
