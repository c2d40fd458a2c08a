// Feeds arbitrary bytes to the entry-point parser and the structure decoder, which must refuse
// what does not fit without reading outside the input.
#include <cstddef>
#include <cstdint>

#include "smbios/smbios.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  (void)zoze::smbios::parseEntryPoint(bytes);
  (void)zoze::smbios::findEntryPoint(bytes);
  auto structures = zoze::smbios::decodeStructures(bytes);
  if (structures) {
    size_t total = 0;
    for (const auto& s : *structures) total += s.formatted.size() + s.strings.size();
    (void)total;
  }
  return 0;
}
