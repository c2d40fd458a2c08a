/*
 * Checks the page scanners and the control escaping on texts built in memory, without sending a
 * request. The small pages put near misses beside real matches, so loosening or tightening a
 * pattern changes an expected list. The large ones guard the running time.
 */
#include "web/web.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zoze {
namespace {

using List = std::vector<std::string>;

TEST(findTags, KindsAndTheirPatterns) {
  const std::string page =
      "<img src=\"/a.png\"><img class=x\nsrc='b.png' data-src=\"lazy.png\">"
      "<IMG src=\"upper.png\"><img src=\"/a.png\">"
      "<link rel=stylesheet href=\"/s.css\"><link rel=preload href=\"/f/x.woff2?v=3\">"
      "<script src=\"/j.js\"></script><script>var s='<script src=x>'</script>"
      "<style>@font-face{src:url(/f/a.ttf) format('truetype'), url(\"b.eot?#iefix\")}</style>"
      "<div style=\"background:url(bg.png)\"></div><img src=\"\">";
  // The second tag yields its data-src value. The upper-case tag and the empty src give nothing.
  EXPECT_EQ(findTags(page, "img"), (List{"/a.png", "lazy.png", "/a.png"}));
  EXPECT_EQ(findTags(page, "link"), (List{"/s.css", "/f/x.woff2?v=3"}));
  EXPECT_EQ(findTags(page, "script"), (List{"/j.js"}));
  // The preload link stands before the style block, so it leads, and it is also in the link list.
  // "bg.png" lacks a font extension.
  EXPECT_EQ(findTags(page, "font"), (List{"/f/x.woff2?v=3", "/f/a.ttf", "b.eot?#iefix"}));
  EXPECT_EQ(findTags(page, "video"), List{});
}

TEST(findWebTags, FamiliesAsSpecified) {
  const std::string page =
      "ga('create', 'UA-12345678-1'); UA-1234567-1 UA-123456789-2 ua-12345678-1 UA-12345678-1\n"
      "ca-pub-1234567890123456789 ca-pub-123\n"
      "gtm: 'GTM-ABC123', x: 'y'\nGTM-A1 more GTM-B2 tail Z'\nGTM-\n"
      "woopra.config woopra-config woopraconfig\n";
  EXPECT_EQ(findWebTags(page, "ga"), (List{"UA-12345678-1", "UA-12345678-1"}));
  // A run of 19 digits is cut to its first 16.
  EXPECT_EQ(findWebTags(page, "adsense"), (List{"ca-pub-1234567890123456"}));
  EXPECT_EQ(findWebTags(page, "optimize"), (List{"GTM-ABC123", "GTM-A1 more GTM-B2 tail Z"}));
  // "woopraconfig" fails because the pattern needs one character between the words.
  EXPECT_EQ(findWebTags(page, "woopra"), (List{"woopra.config", "woopra-config"}));
  EXPECT_EQ(findWebTags(page, "other"), List{});
  // Bytes that are not UTF-8 are characters like any other.
  EXPECT_EQ(findWebTags("GTM-\xff\xfeX", "optimize"), (List{"GTM-\xff\xfeX"}));
}

TEST(findTags, HostilePagesScanInLinearTime) {
  auto start = std::chrono::steady_clock::now();
  std::string manyTags;
  for (int i = 0; i < 100000; ++i) manyTags += "<img src=\"/i" + std::to_string(i) + ".png\">";
  EXPECT_EQ(findTags(manyTags, "img").size(), 100000u);
  std::string oneLine(20 << 20, 'x');
  // The text replaces exactly nine characters, so the length stays the same.
  oneLine.replace(0, 9, "<img src=");  // an unterminated tag before 20 MB of text
  EXPECT_TRUE(findTags(oneLine, "img").empty());
  EXPECT_TRUE(findWebTags(oneLine, "optimize").empty());
  std::string binary;
  // 131 is odd, so the bytes run through all 256 values before repeating.
  for (int i = 0; i < (4 << 20); ++i) binary += static_cast<char>(i * 131 % 256);
  findTags(binary, "font");
  findWebTags(binary, "optimize");
  // Generous: a backtracking engine would take minutes here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(escapeControls, KeepsTabEscapesOtherControls) {
  EXPECT_EQ(escapeControls("a\tb"), "a\tb");
  EXPECT_EQ(escapeControls("a\x1b[2J\r\n\x7f"), "a\\x1b[2J\\x0d\\x0a\\x7f");
  // Both bytes of the accented letter are above 0x7f and pass unchanged.
  EXPECT_EQ(escapeControls("caf\xc3\xa9"), "caf\xc3\xa9");
}

}  // namespace
}  // namespace zoze
