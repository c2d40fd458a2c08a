#pragma once
// Ed25519 signatures (libsodium): checking a detached signature against a public key.

#include <optional>
#include <string>
#include <string_view>

namespace zoze::sign {

/// The size of a public key and of a signature in bytes.
inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kSignatureSize = 64;

/// The 32 key bytes of a public key written as 64 hexadecimal digits; nullopt for any other
/// text and for the all-zero key, which stands for "no key".
std::optional<std::string> publicKeyFromHex(std::string_view hex);

/// True only when `signature` is exactly 64 bytes and a valid Ed25519 signature of `message`
/// under the 32-byte `publicKey`.
bool verifyDetached(std::string_view message, std::string_view signature,
                    std::string_view publicKey);

}  // namespace zoze::sign
