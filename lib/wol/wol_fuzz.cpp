// Feeds arbitrary text to the hardware-address parser: it must not crash, and an address it
// accepts must make a magic packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wol/wol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto address = zoze::parseHardwareAddress(text);
  if (address) {
    size_t n = address->size();
    if (n != 6 && n != 8 && n != 20) std::abort();
    (void)zoze::magicPacket(*address);
  }
  return 0;
}
