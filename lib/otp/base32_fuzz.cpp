// Feeds arbitrary seeds to the Base32 decoder: it must never read out of bounds, keep only whole
// groups, and name a position inside the text (or its end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "otp/base32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zoze::Base32Decoded d = zoze::base32Decode(text);
  size_t symbols = 0;
  for (char c : text) symbols += (c != '\r' && c != '\n');
  if (d.bytes.size() > symbols * 5 / 8) std::abort();
  if (d.error) {
    const std::string prefix = "illegal base32 data at input byte ";
    const std::string& m = d.error.message();
    if (m.rfind(prefix, 0) != 0) std::abort();
    if (std::stoull(m.substr(prefix.size())) > symbols) std::abort();
  }
  return 0;
}
