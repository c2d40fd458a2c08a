/*
 * Checks the naming and recognition functions with literal strings. An algorithm name becomes a
 * short type, a type becomes the suffix of an output name, and a header's hexadecimal digits
 * become a detected name.
 */
#include "compression/compress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoze {
namespace {

TEST(compressionExt, AcceptsEveryListedNameExactly) {
  // "7z" and "tar" are names magicName can return, yet they give the empty type here.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"gz", "gz"},    {"tgz", "gz"},    {"gzip", "gz"},        {"zl", "zlib"}, {"zlib", "zlib"},
      {"zst", "zstd"}, {"zstd", "zstd"}, {"zstandard", "zstd"}, {"s2", "s2"},   {"snappy2", "s2"},
      {"sn", "sn"},    {"snp", "sn"},    {"snappy", "sn"},      {"br", "br"},   {"brotli", "br"},
      {"zip", "zip"},  {"pkzip", "zip"}, {"xz", "xz"},          {"", ""},       {"GZ", ""},
      {"7z", ""},      {"tar", ""},      {"gzip ", ""},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(compressionExt(name), type) << name;
}

TEST(compressedName, FollowsSourceNewAndStdin) {
  EXPECT_EQ(compressedName("a.txt", "", "gz", false), "a.txt.gz");
  EXPECT_EQ(compressedName("a.txt", "b", "gz", false), "b.gz");
  EXPECT_EQ(compressedName("a.txt", "b.gz", "gz", true), "b.gz.gz");
  EXPECT_EQ(compressedName("", "b", "zstd", true), "b.zstd");
  // Without the stdin flag an empty SRC falls back to "compressed", even though NEW is given.
  EXPECT_EQ(compressedName("", "b", "zstd", false), "compressed.zstd");
  EXPECT_EQ(compressedName("", "", "", true), "compressed.");
}

TEST(detectCompression, MagicNamesAndExtensions) {
  EXPECT_EQ(magicName("1f8b0800"), "gzip");
  EXPECT_EQ(magicName("1f00"), "");
  EXPECT_EQ(magicName("789c"), "zlib");
  EXPECT_EQ(magicName("7800"), "");
  EXPECT_EQ(magicName("ff060000734e61507059"), "snappy");
  // Nine of the ten signature bytes matched above are not enough.
  EXPECT_EQ(magicName("ff060000734e615070"), "");
  EXPECT_EQ(magicName("7573746172003030"), "tar");
  EXPECT_EQ(magicName("7573746172202000"), "tar");
}

}  // namespace
}  // namespace zoze
