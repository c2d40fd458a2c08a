#include "uri/idna.h"

#include <gtest/gtest.h>

namespace zoze {
namespace {

TEST(asciiHost, InternationalNamesInTheirLookupForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"bücher.test", "xn--bcher-kva.test"},
      {"BÜCHER.Test", "xn--bcher-kva.test"},  // mapped to lower case first, as browsers do
      {"faß.de", "xn--fa-hia.de"},            // IDNA 2008 keeps ß
      {"例え.テスト", "xn--r8jz45g.xn--zckzah"},
      {"www.example.com", "www.example.com"},  // ASCII is left as it is, letter case too
      {"Example.COM", "Example.COM"},
  };
  for (const auto& [in, out] : cases) {
    auto ascii = asciiHost(in);
    ASSERT_TRUE(ascii.ok()) << in << ": " << ascii.error().message();
    EXPECT_EQ(*ascii, out) << in;
  }
  auto invalid = asciiHost(
      "b\xff"
      "cher.test");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().message().rfind("idna b\xff"
                                            "cher.test: ",
                                            0),
            0u);
}

TEST(asciiHostURL, OnlyTheHostChanges) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://bücher.test/", "https://xn--bcher-kva.test/"},
      {"http://ann:pw@bücher.test:8080/päth?q=ü#frägment",
       "http://ann:pw@xn--bcher-kva.test:8080/päth?q=ü#frägment"},
      {"bücher.test/a", "xn--bcher-kva.test/a"},
      {"http://bücher.test", "http://xn--bcher-kva.test"},
      {"http://example.com/päth", "http://example.com/päth"},
      {"http://[::1]:8080/ü", "http://[::1]:8080/ü"},
  };
  for (const auto& [in, out] : cases) {
    auto ascii = asciiHostURL(in);
    ASSERT_TRUE(ascii.ok()) << in << ": " << ascii.error().message();
    EXPECT_EQ(*ascii, out) << in;
  }
}

}  // namespace
}  // namespace zoze
