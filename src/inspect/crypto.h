#pragma once
// File and string hashing: the shared digest operation and the `hash` command's worker.

#include <string>
#include <vector>

#include "base/error.h"
#include "digest/digest.h"

namespace zoze {

/// The digest and display name an algorithm name selects; unknown names (and "") give SHA-256.
struct HashAlgorithm {
  DigestKind kind;
  const char* displayName;
};
HashAlgorithm hashAlgorithm(const std::string& name);

/// Every name that hashAlgorithm knows, in table order.
std::vector<std::string> hashAlgorithmNames();

/// The digest of a file's contents (streamed), or of `input` itself when `isText` is set, as
/// lower-case hexadecimal. On failure the error of the open or read, or the digest's library
/// being unavailable (digestAvailable). Prints nothing.
Result<std::string> hashFile(const std::string& input, const std::string& algorithm, bool isText);

/// The `hash` command's worker: prints the digest (and, for files, the name and size line).
/// The file is opened once and read once, so a FIFO works; its size is that of the open file,
/// or the bytes read for what is not a regular file. Prints nothing for an empty name, a path
/// that cannot be examined or a failed hash. Returns the error of a digest whose library is
/// missing (printed by the command, status 1); otherwise nothing.
Error shaFile(const std::string& fileToHash, bool stringFile, const std::string& algoHash,
              bool silentHash);

}  // namespace zoze
