/*
 * Maps an algorithm name to a digest kind through one table, then hashes a file's contents or a
 * literal string with it. The same table feeds the list of accepted names, so a new alias needs no
 * second edit. Both hashing functions look the name up first; hashFile hands the digest or the
 * error back, while shaFile prints its result and reports only an unavailable digest as an error.
 */
#include "inspect/crypto.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "format/print.h"
#include "shell/file.h"
#include "sys/sys.h"

namespace zoze {
namespace {

struct AlgorithmRow {
  // Rows with fewer than three aliases are padded with empty views, which both loops below have to
  // skip.
  std::array<std::string_view, 3> names;
  HashAlgorithm algorithm;
};

// The last row is the fallback for any name that matches none.
constexpr AlgorithmRow kAlgorithms[] = {
    {{"md5"}, {DigestKind::MD5, "MD5"}},
    {{"sha", "sha1"}, {DigestKind::SHA1, "SHA1"}},
    {{"256", "sha2", "sha256"}, {DigestKind::SHA256, "SHA256"}},
    {{"512", "sha5", "sha512"}, {DigestKind::SHA512, "SHA512"}},
    {{"sha3", "sha3256"}, {DigestKind::SHA3_256, "SHA3_256"}},
    {{"sha3384"}, {DigestKind::SHA3_384, "SHA3_384"}},
    {{"sha3512"}, {DigestKind::SHA3_512, "SHA3_512"}},
    {{"blake", "blake2", "blake2s"}, {DigestKind::BLAKE2s256, "BLAKE2s_256"}},
    {{"blake2b"}, {DigestKind::BLAKE2b256, "BLAKE2b_256"}},
    {{}, {DigestKind::SHA256, "SHA256"}},
};

}  // namespace

std::vector<std::string> hashAlgorithmNames() {
  std::vector<std::string> names;
  for (const auto& row : kAlgorithms) {
    for (auto alias : row.names) {
      if (!alias.empty()) names.emplace_back(alias);
    }
  }
  return names;
}

HashAlgorithm hashAlgorithm(const std::string& name) {
  for (const auto& row : kAlgorithms) {
    for (auto alias : row.names) {
      // Without the empty test, the name "" would equal the padding in the md5 row and select MD5
      // instead of reaching the SHA-256 fallback.
      if (!alias.empty() && alias == name) return row.algorithm;
    }
  }
  // Index -1 from the end is the last row, so the fallback must stay last when rows are added.
  return std::end(kAlgorithms)[-1].algorithm;
}

Result<std::string> hashFile(const std::string& input, const std::string& algorithm, bool isText) {
  const DigestKind kind = hashAlgorithm(algorithm).kind;
  if (!isText) return digestFile(kind, input);
  // digestHex yields plain text with no room for an error, so availability has to be settled
  // before the call.
  if (Error err = digestAvailable(kind)) return err;
  return digestHex(kind, input);
}

Error shaFile(const std::string& fileToHash, bool stringFile, const std::string& algoHash,
              bool silentHash) {
  if (fileToHash.empty()) return {};
  const HashAlgorithm algorithm = hashAlgorithm(algoHash);
  if (Error err = digestAvailable(algorithm.kind)) return err;
  std::string digest;
  std::string sizeLine;
  if (stringFile) {
    digest = digestHex(algorithm.kind, fileToHash);
  } else {
    if (!sys::statPath(fileToHash)) return {};
    // Everything comes from the one descriptor: a FIFO or a device is read once, and the size
    // is that of the file that was hashed.
    auto file = sys::File::open(fileToHash, sys::File::Mode::Read);
    if (!file) return {};
    auto streamed = digestStream(algorithm.kind, *file);
    if (!streamed) return {};
    digest = std::move(streamed->hex);
    auto info = file->stat();
    const uint64_t size =
        info && info->isRegular() ? static_cast<uint64_t>(info->size) : streamed->size;
    sizeLine = fmt::format("Filename: {} | File Size: {} ({} bytes)\n", fileToHash,
                           formatSize(size), size);
  }
  if (silentHash) {
    print(digest + "\n");
    return {};
  }
  // Still empty for a string input, so only the hash line appears in that case.
  print(sizeLine);
  print(fmt::format("{} Hash: {}\n", algorithm.displayName, digest));
  return {};
}

}  // namespace zoze
