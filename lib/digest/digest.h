#pragma once
// Message digests behind one streaming interface: MD5, SHA-1, SHA-256, SHA-512, SHA3-256/384/512,
// BLAKE2s-256 and BLAKE2b-256 (both unkeyed).

#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"

namespace zoze {

enum class DigestKind { MD5, SHA1, SHA256, SHA512, SHA3_256, SHA3_384, SHA3_512, BLAKE2s256, BLAKE2b256 };

/// A running digest computation.
class Digest {
 public:
  explicit Digest(DigestKind kind);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  /// Feeds bytes into the digest.
  void update(std::string_view bytes);
  /// The digest of everything fed, as raw bytes; the object must not be used afterwards.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The digest of the bytes as lower-case hexadecimal.
std::string digestHex(DigestKind kind, std::string_view bytes);

}  // namespace zoze
