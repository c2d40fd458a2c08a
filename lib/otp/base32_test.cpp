#include "otp/base32.h"

#include <gtest/gtest.h>

#include <string>

namespace zoze {
namespace {

std::string decoded(std::string_view text) {
  auto d = base32Decode(text);
  return std::string(d.bytes.begin(), d.bytes.end());
}

TEST(base32Decode, RfcVectorsAndLineBreaks) {
  // RFC 4648 section 10.
  const char* cases[][2] = {
      {"", ""},
      {"MY======", "f"},
      {"MZXQ====", "fo"},
      {"MZXW6===", "foo"},
      {"MZXW6YQ=", "foob"},
      {"MZXW6YTB", "fooba"},
      {"MZXW6YTBOI======", "foobar"},
  };
  for (const auto& c : cases) {
    auto d = base32Decode(c[0]);
    EXPECT_FALSE(d.error) << c[0] << ": " << d.error.message();
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), c[1]) << c[0];
  }
  EXPECT_EQ(decoded("MZXW\r\n6YTB\nOI==\r====\n"), "foobar");
}

TEST(base32Decode, ErrorPositionsAndKeptBytes) {
  struct Case {
    const char* text;
    size_t position;
    const char* kept;
  } cases[] = {
      // 26 symbols without padding: the last group is cut short at 24.
      {"GEZDGNBVGY3TQOJQGEZDGNBVGY", 24, "123456789012345"},
      {"MZXW6YTBOI", 8, "fooba"},
      // Symbols outside the alphabet: lower case, the digits 0, 1, 8, 9, blanks.
      {"MZXW6YTbOI======", 7, ""},
      {"MZXW6YTBOI0=====", 10, "fooba"},
      {"MZXW6YTB 1======", 8, "fooba"},
      {"MZXW6YT8", 7, ""},
      // Padding too early in a group, outside the last group, or of a length no encoder writes.
      {"M=======", 1, ""},
      {"MZXW6===MZXW6===", 5, ""},
      {"MZXW6===A", 5, ""},
      {"MZX=====", 3, ""},
      {"MZXW6Y==", 6, ""},
      // Something other than "=" inside the padding, and padding that stops before the group ends.
      {"MZXW6YTBMZ==A===", 12, "fooba"},
      {"MZXW6YTBMZ==", 12, "fooba"},
      // Positions count without the skipped line breaks.
      {"MZXW\n6YTB\r\nO!======", 9, "fooba"},
  };
  for (const auto& c : cases) {
    auto d = base32Decode(c.text);
    EXPECT_EQ(d.error.message(), "illegal base32 data at input byte " + std::to_string(c.position))
        << c.text;
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), c.kept) << c.text;
  }
}

}  // namespace
}  // namespace zoze
