#include "web/url.h"

#include <gtest/gtest.h>

namespace zoze {
namespace {

TEST(getCanonicalURL, AddsHttpUnlessAScheme) {
  const std::pair<const char*, const char*> cases[] = {
      {"example.com", "http://example.com"},
      {"HTTPS://example.com", "HTTPS://example.com"},
      {"Http://example.com/", "Http://example.com/"},
      {"httpserver.example.com", "http://httpserver.example.com"},
      {"http:/", "http://http:/"},
      {"", "http://"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(getCanonicalURL(in), out) << in;
}

// A scheme already in the wanted form keeps its letter case, while the other form is written in
// lower case.
TEST(getAllHTTPProtocols, BothForms) {
  struct Case {
    const char* in;
    const char* plain;
    const char* secure;
  };
  const Case cases[] = {
      {"https://example.com/a", "http://example.com/a", "https://example.com/a"},
      {"HTTP://example.com/a", "HTTP://example.com/a", "https://example.com/a"},
      {"example.com", "http://example.com", "https://example.com"},
      {"http", "http://http", "https://http"},
  };
  for (const Case& c : cases) {
    auto [plain, secure] = getAllHTTPProtocols(c.in);
    EXPECT_EQ(plain, c.plain) << c.in;
    EXPECT_EQ(secure, c.secure) << c.in;
  }
}

TEST(getValidURL, ReferencesAgainstThePageAsABrowserResolvesThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://cdn.example.org/x.js", "https://cdn.example.org/x.js"},
      {"/x.js", "http://example.com/x.js"},
      {"img/logo.png", "http://example.com/docs/lib/img/logo.png"},
      {"../_static/x.css", "http://example.com/docs/_static/x.css"},
      {"//cdn.example.org/x.js", "http://cdn.example.org/x.js"},
      {"?v=2", "http://example.com/docs/lib/re.html?v=2"},
      {"#top", "http://example.com/docs/lib/re.html"},
      {"", "http://example.com/docs/lib/re.html"},
      {"a.png?x=1&amp;y=2&#38;z", "http://example.com/docs/lib/a.png?x=1&y=2&z"},
      {"  \n/a b\t\nc.png ", "http://example.com/a%20bc.png"},
      {"\\\\cdn.example.org\\y.js", "http://cdn.example.org/y.js"},
      {"/bücher.png", "http://example.com/b%C3%BCcher.png"},
      {"HTTPS://Other.Example", "https://Other.Example/"},
      {"data:image/png;base64,iVBORw0KGgo=", "invalid"},
      {"javascript:void(0)", "invalid"},
      {"mailto:a@example.com", "invalid"},
      {"http://", "invalid"},
  };
  for (const auto& [reference, out] : cases) {
    EXPECT_EQ(getValidURL("http://example.com/docs/lib/re.html", reference), out) << reference;
  }
}

TEST(sanitizeURL, LiteralsAndLookupFailures) {
  auto literal = sanitizeURL("127.0.0.1");
  ASSERT_TRUE(literal.ok());
  EXPECT_EQ(*literal, "https://127.0.0.1:443");
  auto withScheme = sanitizeURL("http://127.0.0.1/");
  ASSERT_TRUE(withScheme.ok());
  EXPECT_EQ(*withScheme, "https://127.0.0.1:443");
  auto v6 = sanitizeURL("::1");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(*v6, "https://::1");
  // A literal with a path is looked up as a whole and fails without asking any server.
  auto path = sanitizeURL("127.0.0.1/page");
  ASSERT_FALSE(path.ok());
  // rfind with position 0 tests for a prefix; the reason after it is left open.
  EXPECT_EQ(path.error().message().rfind("lookup 127.0.0.1/page: ", 0), 0u)
      << path.error().message();
}

TEST(sort2DArray, ByKeyInByteOrder) {
  EXPECT_TRUE(sort2DArray({}).empty());
  Rows rows = {{"X-Frame-Options", "1"}, {"b", "2"}, {"X-Frame", "3"}, {"A", "4"}};
  // Capitals come before small letters in byte order, and "X-Frame" before the longer key it
  // begins.
  Rows want = {{"A", "4"}, {"X-Frame", "3"}, {"X-Frame-Options", "1"}, {"b", "2"}};
  EXPECT_EQ(sort2DArray(rows), want);
  // A repeated key carries the first row's value in both places.
  Rows dup = {{"k", "first"}, {"a", "x"}, {"k", "second"}};
  Rows dupWant = {{"a", "x"}, {"k", "first"}, {"k", "first"}};
  EXPECT_EQ(sort2DArray(dup), dupWant);
}

TEST(get2DArrayVal, FirstMatchOrEmpty) {
  Rows rows = {{"a", "1"}, {"b", "2"}, {"a", "3"}};
  EXPECT_EQ(get2DArrayVal(rows, "a"), "1");
  EXPECT_EQ(get2DArrayVal(rows, "A"), "");
  EXPECT_EQ(get2DArrayVal({}, "a"), "");
}

}  // namespace
}  // namespace zoze
