#include "otp/hotp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace zoze {

uint32_t hotpCode(std::span<const uint8_t> key, int64_t counter) {
  uint8_t message[8];
  auto u = static_cast<uint64_t>(counter);
  for (int i = 0; i < 8; ++i) message[i] = static_cast<uint8_t>(u >> (56 - 8 * i));

  // An empty key still needs a valid pointer.
  static const uint8_t kNoKey = 0;
  uint8_t mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  HMAC(EVP_sha1(), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()), message,
       sizeof message, mac, &macLength);

  // Dynamic truncation: four bytes at the offset the last byte's low nibble names, top bit off.
  unsigned offset = mac[19] & 0x0F;
  uint32_t binary = static_cast<uint32_t>(mac[offset] & 0x7F) << 24 |
                    static_cast<uint32_t>(mac[offset + 1]) << 16 |
                    static_cast<uint32_t>(mac[offset + 2]) << 8 | mac[offset + 3];
  return binary % 1000000;
}

int64_t totpCounter(int64_t unixSeconds) { return unixSeconds / 30; }

}  // namespace zoze
