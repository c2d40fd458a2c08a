// Feeds arbitrary bytes to the pack scanner, in pieces whose size the first byte chooses, and
// to the delta applier: neither may crash, read out of bounds or allocate without bound, and a
// scanned object's name must be the hash of what it holds.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gitrepo/packscan.h"
#include "testing/fuzzcheck.h"

using zoze::testsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  size_t piece = bytes[0] % 64 + 1;
  zoze::git::PackScanner scanner;
  bool failed = false;
  for (size_t at = 0; at < input.size() && !failed; at += piece) {
    failed = static_cast<bool>(scanner.append(input.substr(at, piece)));
  }
  if (!failed) {
    auto objects = scanner.finish();
    if (objects) {
      for (const auto& [id, object] : *objects) {
        check(zoze::git::objectId(object.type, object.data) == id);
      }
    }
  }
  size_t split = input.size() / 2;
  (void)zoze::git::applyDelta(input.substr(0, split), input.substr(split));
  return 0;
}
