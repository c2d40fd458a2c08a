#pragma once
// BLAKE2b (RFC 7693), unkeyed, with the digest length chosen at the start: plain 64-bit code
// with the twelve rounds unrolled, which runs faster than the libraries' versions that are
// available here (libsodium's, and OpenSSL's, which cannot shorten its output).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zoze {

/// A running BLAKE2b computation.
struct Blake2b {
  uint64_t h[8];
  uint64_t counter[2];
  uint8_t block[128];
  size_t used;
  size_t outputLength;
};

/// Starts an unkeyed BLAKE2b of `outputLength` bytes (1 to 64).
void blake2bInit(Blake2b& state, size_t outputLength);
/// Feeds bytes.
void blake2bUpdate(Blake2b& state, std::string_view bytes);
/// Writes the digest's `outputLength` bytes to `out`.
void blake2bFinal(Blake2b& state, uint8_t* out);

}  // namespace zoze
