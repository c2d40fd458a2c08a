/*
 * Checks the digests against published values, then checks that the way input is cut up does not
 * change the result. The fixed vectors anchor digestHex and hmac; the streaming tests then use
 * digestHex as their reference for Digest and BackgroundDigest. A fault shared by the one-call and
 * streaming paths would therefore show only in the vector tests.
 */
#include "digest/digest.h"

#include <gtest/gtest.h>

namespace zoze {

TEST(digestHex, PublishedVectorsForAbcAndEmpty) {
  const struct {
    DigestKind kind;
    const char* empty;
    const char* abc;
  } cases[] = {
      {DigestKind::MD5, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72"},
      {DigestKind::SHA1, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {DigestKind::SHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestKind::SHA3_256, "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a",
       "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
      {DigestKind::BLAKE2s256, "69217a3079908094e11121d042354a7c1f55b6482ca1a51e1b250dfd1ed0eef9",
       "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982"},
      {DigestKind::BLAKE2b256, "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8",
       "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
  };
  // Availability is not asked first: where libcrypto cannot be loaded, the SHA-3 and BLAKE2s
  // digests come out empty and these comparisons fail.
  for (const auto& c : cases) {
    EXPECT_EQ(digestHex(c.kind, ""), c.empty);
    EXPECT_EQ(digestHex(c.kind, "abc"), c.abc);
  }
  // Only the length is checked for these two: 64 and 48 raw bytes, two hexadecimal digits each.
  EXPECT_EQ(digestHex(DigestKind::SHA512, "abc").size(), 128u);
  EXPECT_EQ(digestHex(DigestKind::SHA3_384, "abc").size(), 96u);
}

TEST(hmac, PublishedVectorsWithShortAndOverlongKeys) {
  // Three bytes more than SHA-512's 128-byte block, so hmac takes the branch that hashes the key.
  const std::string longKey(131, '\xaa');
  const struct {
    DigestKind kind;
    std::string key, message;
    const char* mac;
  } cases[] = {
      // RFC 2202 cases 1 and 6 (a key longer than the block is hashed first).
      {DigestKind::SHA1, std::string(20, '\x0b'), "Hi There",
       "b617318655057264e28bc0b6fb378c8ef146be00"},
      {DigestKind::SHA1, std::string(80, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {DigestKind::MD5, "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      // RFC 4231 cases 2 and 6.
      {DigestKind::SHA256, "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {DigestKind::SHA512, longKey, "Test Using Larger Than Block-Size Key - Hash Key First",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6"
       "a1e52"
       "95e64f73f63f0aec8b915a985d786598"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexEncode(hmac(c.kind, c.key, c.message)), c.mac);
}

TEST(Digest, ChunkedUpdatesEqualOneUpdate) {
  std::string data(100000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  for (auto kind : {DigestKind::SHA256, DigestKind::BLAKE2b256, DigestKind::SHA3_512}) {
    Digest digest(kind);
    // 4093 is no multiple of a block size, so updates end inside blocks. For BLAKE2b the first one
    // compresses 31 blocks and keeps 125 bytes, which the next tops up with 3. The last piece is
    // 1768 bytes, as substr stops at the end.
    for (size_t i = 0; i < data.size(); i += 4093)
      digest.update(std::string_view(data).substr(i, 4093));
    EXPECT_EQ(hexEncode(digest.finish()), digestHex(kind, data));
  }
}

TEST(BackgroundDigest, EqualsTheDigestAcrossBufferBoundaries) {
  constexpr size_t kMiB = size_t{1} << 20;
  std::string data(6 * kMiB + 12345, '\0');
  // The second term shifts the pattern every 4099 bytes. Without it the data would repeat every
  // 256 bytes, every 1 MiB buffer would look alike, and swapped or repeated buffers would go
  // unnoticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + i / 4099);
  // Nothing, less than one buffer, exactly one, one and a byte, and more than all four.
  for (size_t size : {size_t{0}, size_t{1000}, kMiB, kMiB + 1, data.size()}) {
    std::string_view part = std::string_view(data).substr(0, size);
    // Pieces of 4093 bytes straddle the buffer boundaries, 256 KiB pieces land exactly on them,
    // and a 3 MiB piece is larger than one buffer. With size 0 the inner loop makes no update
    // call, so finish runs on an untouched object.
    for (size_t piece : {size_t{4093}, size_t{256} << 10, 3 * kMiB}) {
      BackgroundDigest digest(DigestKind::SHA256);
      for (size_t i = 0; i < part.size(); i += piece) digest.update(part.substr(i, piece));
      EXPECT_EQ(hexEncode(digest.finish()), digestHex(DigestKind::SHA256, part))
          << size << " " << piece;
    }
  }
  // Dropped unfinished with the helper running: it ends without a hang.
  BackgroundDigest dropped(DigestKind::SHA256);
  // At over 6 MiB the data exceeds all four buffers together, so the helper thread must have
  // started; the destructor then runs at the end of the test without a finish call.
  dropped.update(data);
}

}  // namespace zoze
