#include "uri/uri.h"

#include <gtest/gtest.h>

#include <string>

namespace zoze {
namespace {

TEST(isURL, Table) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      // Lengths and the leading dot.
      {"", false},
      {"a.b", false},
      {"a.bc", true},
      {".example.com", false},
      {"http://" + std::string(2075, 'a'), true},  // 2082 code points
      {"http://" + std::string(2076, 'a'), false},
      {"http://" +
           [] {
             std::string s;
             for (int i = 0; i < 2075; ++i) s += "\xc3\xa9";  // two bytes, one code point each
             return s;
           }(),
       true},
      // Schemes.
      {"http://example.com", true},
      {"https://example.com/a/b?c=d#e", true},
      {"ftp://example.com", true},
      {"wss://example.com", true},
      {"tcp://example.com:80", true},
      {"gopher://example.com", false},
      {"HTTP://example.com", false},
      // Bare hosts, ports and paths.
      {"example.com", true},
      {"example.com.", true},
      {"example.com/page", true},
      {"localhost", false},
      {"localhost:8080", true},
      {"localhost:80a", false},
      {"example.com:123456", false},
      {"http://example.com:", false},
      {"img/logo.png", true},
      {"/img/a.png", false},
      {"x.js", true},
      // Hosts.
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:443/x", true},
      {"http://[::1]:8080/", true},
      {"http://[2001:db8::1]", true},
      {"http://[zz::1]", false},
      {"http://my_host.example.com", true},
      {"http://-bad.example.com", false},
      {"http://bad-.example.com", false},
      {"http://a--b.example.com", true},
      {"http://ümlaut.example", true},
      {"http://example..com", false},
      {"http://.example.com", false},
      {"http://user:pass@example.com/", true},
      // White space, control characters, escapes.
      {"http://example.com/a b", false},
      {"http://example.com/a\tb", false},
      {"http://example.com/%zz", false},
      {"http://example.com/%20", true},
      {"http://exa mple.com", false},
      // Data URLs and joined page references.
      {"data:image/png;base64,iVBORw0KGgo=", false},
      {"http://example.comdata:image/png;base64,AAAA", false},
      {"http://example.com/img/a.png", true},
      {"javascript:void(0)", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isURL(c.text), c.valid) << c.text.substr(0, 80);
  }
}

TEST(isURL, HostileInputIsLinear) {
  // A long line without a URL's shape must not take super-linear time; RE2 guarantees it, this
  // guards against a backtracking pattern slipping in.
  std::string text = "http://" + std::string(2000, 'a') + "." + std::string(70, '-');
  EXPECT_FALSE(isURL(text));
  EXPECT_FALSE(isURL(std::string(5 << 20, 'a')));
  EXPECT_FALSE(isURL("http://example.com/\xff\xfe"));
}

TEST(urlPath, DecodedPathWithoutQueryOrFragment) {
  EXPECT_EQ(urlPath("http://h.test/a%20b/c.txt?x=1#top"), "/a b/c.txt");
  EXPECT_EQ(urlPath("https://h.test"), "");
  EXPECT_EQ(urlPath("https://user@h.test:8443/%2e%2E/x"), "/../x");
  EXPECT_EQ(urlPath("download.php?f=a/b"), "download.php");
  EXPECT_EQ(urlPath("http://h.test/%zz"), std::nullopt);
  EXPECT_EQ(urlPath("http://h.test:80a/"), std::nullopt);
  EXPECT_EQ(urlPath("http://h.test/\x01"), std::nullopt);
}

TEST(resolveReference, Rfc3986Examples) {
  // RFC 3986 section 5.4, normal and abnormal examples, on its base URL ("http:g" read the
  // non-strict way, as browsers do).
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http://a/b/c/g"},
      {"HTTPS://B/x/../y", "https://B/y"},
  };
  for (const auto& [reference, out] : cases) {
    EXPECT_EQ(resolveReference("http://a/b/c/d;p?q", reference).value_or("(none)"), out)
        << reference;
  }
  EXPECT_EQ(resolveReference("http://a", "g").value_or("(none)"), "http://a/g");
  EXPECT_FALSE(resolveReference("a/b", "g"));
}

}  // namespace
}  // namespace zoze
