#include "otp/hotp.h"

#include <string_view>

#include "digest/digest.h"

namespace zoze {

uint32_t hotpCode(std::span<const uint8_t> key, int64_t counter) {
  uint8_t message[8];
  auto u = static_cast<uint64_t>(counter);
  for (int i = 0; i < 8; ++i) message[i] = static_cast<uint8_t>(u >> (56 - 8 * i));

  const std::string digest = hmac(
      DigestKind::SHA1, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()),
      std::string_view(reinterpret_cast<const char*>(message), sizeof message));
  const auto* mac = reinterpret_cast<const uint8_t*>(digest.data());

  // Dynamic truncation: four bytes at the offset the last byte's low nibble names, top bit off.
  unsigned offset = mac[19] & 0x0F;
  uint32_t binary = static_cast<uint32_t>(mac[offset] & 0x7F) << 24 |
                    static_cast<uint32_t>(mac[offset + 1]) << 16 |
                    static_cast<uint32_t>(mac[offset + 2]) << 8 | mac[offset + 3];
  return binary % 1000000;
}

int64_t totpCounter(int64_t unixSeconds) { return unixSeconds / 30; }

}  // namespace zoze
