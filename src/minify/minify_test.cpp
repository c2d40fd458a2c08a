/*
 * Checks the media type lookup by a table of cases, comparing both the returned type and the
 * printed text.
 */
#include "minify/minify.h"

#include <gtest/gtest.h>

namespace zoze {
namespace {

// A dot in a directory name does not count as an extension, so "dir.d/README" gives "" silently,
// while "trailing." has an empty extension and is reported as unknown. The lookup is
// case-sensitive: "STYLE.CSS" is not listed.
TEST(detectMimetype, UsesTheGivenTypeOrTheLastPathElementsExtension) {
  struct Case {
    const char* type;
    const char* name;
    const char* want;
    const char* printed;
  } cases[] = {
      {"text/plain", "a.css", "text/plain", ""},
      {"", "style.css", "text/css", ""},
      {"", "dir/page.html", "text/html", ""},
      {"", "x.htm", "text/html", ""},
      {"", "a.min.js", "text/javascript", ""},
      {"", "data.json", "application/json", ""},
      {"", "i.svg", "image/svg+xml", ""},
      {"", "feed.xml", "text/xml", ""},
      {"", "README", "", ""},
      {"", "dir.d/README", "", ""},
      {"", "notes.txt", "unknown", "cannot infer mimetype from extension in notes.txt\n"},
      {"", "STYLE.CSS", "unknown", "cannot infer mimetype from extension in STYLE.CSS\n"},
      {"", "trailing.", "unknown", "cannot infer mimetype from extension in trailing.\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    std::string got = detectMimetype(c.type, c.name);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace zoze
