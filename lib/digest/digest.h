#pragma once
// Message digests behind one streaming interface: MD5, SHA-1, SHA-256, SHA-512, SHA3-256/384/512,
// BLAKE2s-256 and BLAKE2b-256 (both unkeyed).
//
// SHA-3 and BLAKE2s come from the shared libcrypto, opened when one of them is first asked for.
// Where it is missing or lacks a function, nothing throws or aborts: digestAvailable() returns
// the loader's error ("cannot load libcrypto.so.3: ...", "libcrypto.so.3: undefined symbol
// EVP_sha3_256"), and digestFile() and digestStream() return it as their error. The other kinds
// are always available.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/text.h"
#include "sys/sys.h"
#include "tasks/handoff.h"

namespace zoze {

enum class DigestKind {
  MD5,
  SHA1,
  SHA256,
  SHA512,
  SHA3_256,
  SHA3_384,
  SHA3_512,
  BLAKE2s256,
  BLAKE2b256
};

/// Why digests of `kind` cannot be computed in this process (its library is missing or lacks a
/// function, or refused to set up the digest), or the empty error when they can. Loaded once;
/// the answer does not change.
Error digestAvailable(DigestKind kind);

/// A running digest computation. Check digestAvailable() before making one of a kind that needs
/// the shared libcrypto: a Digest of a kind that is not available takes bytes and finishes with
/// the empty text.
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

/// A digest computed on a helper thread (tasks/handoff.h), so that producing the bytes and
/// hashing them overlap (the decompressor's report hashes its output while the decoder makes
/// the next pieces), in four 1 MiB buffers whatever the input's size. An input that fits one
/// buffer is hashed on the calling thread. Not for use from several threads at once.
class BackgroundDigest {
 public:
  explicit BackgroundDigest(DigestKind kind);
  ~BackgroundDigest();
  BackgroundDigest(const BackgroundDigest&) = delete;
  BackgroundDigest& operator=(const BackgroundDigest&) = delete;

  /// Feeds bytes into the digest.
  void update(std::string_view bytes);
  /// The digest of everything fed, as raw bytes, once the helper thread has hashed it all; the
  /// object must not be used afterwards.
  std::string finish();

 private:
  std::unique_ptr<Digest> digest_;
  std::unique_ptr<tasks::Handoff> handoff_;
};

/// The digest of the bytes as lower-case hexadecimal.
std::string digestHex(DigestKind kind, std::string_view bytes);

/// The HMAC (RFC 2104) of the message under the key with the digest `kind`; raw bytes. A key
/// longer than the digest's block is hashed first, as the RFC says.
std::string hmac(DigestKind kind, std::string_view key, std::string_view message);

/// The digest of the file's contents as lower-case hexadecimal, read in 128 KiB pieces (which
/// stay in cache) so that memory does not grow with the file. The error is digestAvailable()'s,
/// or the open's or the read's ("open PATH: ...", "read PATH: ..."). Prints nothing.
Result<std::string> digestFile(DigestKind kind, const std::string& path);

/// What reading an open file to its end gave: its digest as lower-case hexadecimal and the
/// number of bytes hashed.
struct StreamDigest {
  std::string hex;
  uint64_t size = 0;
};

/// The digest of everything left to read from the open file (a pipe or FIFO as well as a regular
/// file), as digestFile() reads it. The error is digestAvailable()'s or the read's.
Result<StreamDigest> digestStream(DigestKind kind, sys::File& file);

}  // namespace zoze
