// Feeds arbitrary heads to the matcher: whatever the length, no read may leave the bytes given,
// and every match must really carry one of its signatures at its offset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "filetype/filetype.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view head(reinterpret_cast<const char*>(data), size);
  for (const zoze::FileSignature* match : zoze::matchSignatures(head)) {
    bool found = false;
    for (auto signature : match->signatures) {
      if (signature.size != 0 && head.substr(match->offset, signature.size) == signature.view()) {
        found = true;
      }
    }
    if (!found) std::abort();
  }
  return 0;
}
