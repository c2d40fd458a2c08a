/*
 * Decodes a hexadecimal Ed25519 public key into raw bytes and checks detached signatures with
 * libsodium, refusing wrongly sized input before the library sees it.
 */
#include "sign/sign.h"

#include <sodium.h>

namespace zoze::sign {

std::optional<std::string> publicKeyFromHex(std::string_view hex) {
  if (hex.size() != 2 * kPublicKeySize) return std::nullopt;
  std::string key(kPublicKeySize, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium_hex2bin can succeed although it stopped at a non-digit: 62 digits
  // and "zz" give 31 bytes, so length and end are checked too.
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), hex.data(),
                     hex.size(), nullptr, &length, &end) != 0 ||
      length != kPublicKeySize || end != hex.data() + hex.size()) {
    return std::nullopt;
  }
  if (sodium_is_zero(reinterpret_cast<const unsigned char*>(key.data()), key.size())) {
    return std::nullopt;
  }
  return key;
}

bool verifyDetached(std::string_view message, std::string_view signature,
                    std::string_view publicKey) {
  if (signature.size() != kSignatureSize || publicKey.size() != kPublicKeySize) return false;
  // Repeated calls are fine: libsodium returns 1 once initialised, and only a negative result
  // means failure.
  if (sodium_init() < 0) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(),
                                     reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

}  // namespace zoze::sign
