/*
 * Checks the catalogue client without a network. The JSON reader is run on literal documents, the
 * two lookups get a fetcher that records each URL and answers from a map, and the suffix builder
 * is compared with a table of tool, OS and architecture words. Expectations for the build's own
 * target are put together from kTargetOS and kTargetArch.
 */
#include "catalogue/versions.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "sys/target.h"

namespace zoze {
namespace {

TEST(exportJSONfromAPI, ReadsOnlyAStringMemberOfTheTopLevelObject) {
  struct Case {
    std::string document, member, want;
  };
  const std::vector<Case> cases = {
      {R"({"go":"1.17.1","rust":"1.55.0"})", "go", "1.17.1"},
      {R"({"Go":"1.17.1"})", "go", ""},
      {R"({"download":"https:\/\/dl.example\/go1.17.1","x":[1,{"download":"no"}]})", "download",
       "https://dl.example/go1.17.1"},
      {R"({"x":{"go":"nested"}})", "go", ""},
      {R"({"go":"\u00e9\n"})", "go", "\xc3\xa9\n"},
      {R"({"go":"1","go":"2"})", "go", "2"},
      {R"({"go":null})", "go", ""},
      {R"({"go":1.17})", "go", ""},
      {R"({"go":true})", "go", ""},
      {R"({"go":["1.17"]})", "go", ""},
      {R"({"go":{"v":"1.17"}})", "go", ""},
      {R"([{"go":"1.17"}])", "go", ""},
      {R"("1.17")", "go", ""},
      {"null", "go", ""},
      {"", "go", ""},
      {R"({"go":"1.17"} trailing)", "go", ""},
      {R"({"go":"1.17")", "go", ""},
      {"<!DOCTYPE html><html><body>502 Bad Gateway</body></html>", "go", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exportJSONfromAPI(c.member, c.document), c.want) << c.document;
  }
  // Deep nesting is walked, not recursed into.
  std::string deep =
      R"({"a":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"go":"deep"})";
  // The wanted key follows the nested arrays, so it is found only if the depth count comes back to
  // exactly 1.
  EXPECT_EQ(exportJSONfromAPI("go", deep), "deep");
}

TEST(getVersions, AsksTheCatalogueForTheToolsMember) {
  std::vector<std::string> asked;
  std::map<std::string, std::string> answers;
  Fetcher fetch = [&](const std::string& url) {
    asked.push_back(url);
    // Cuts off the host, which is a build setting. A path without an answer yields the empty text,
    // as a failed fetch does.
    return answers[url.substr(url.find("/lang/"))];
  };
  answers["/lang/version.json?lang=go"] = R"({"go":"1.17.1","tinygo":"0.20"})";
  answers["/lang/fetchrooturl.json?lang=go"] = R"({"download":"https://dl.test/go1.17.1"})";
  EXPECT_EQ(getVersions("go", fetch), "1.17.1");
  EXPECT_EQ(fetchAPIURL("go", fetch), "https://dl.test/go1.17.1");
  // The "tinygo" member of the go answer is not used, since this call asks for "?lang=tinygo",
  // which has no answer.
  EXPECT_EQ(getVersions("tinygo", fetch), "");
  EXPECT_EQ(fetchAPIURL("php", fetch), "");
  // One request per call; the assertion also guards the indexing below.
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_TRUE(asked[0].starts_with("https://")) << asked[0];
  EXPECT_TRUE(asked[0].ends_with("/lang/version.json?lang=go"));
  EXPECT_TRUE(asked[1].ends_with("/lang/fetchrooturl.json?lang=go"));
}

TEST(buildOSDownloadFile, FollowsTheToolOSAndArchitectureRules) {
  std::string target = std::string(".") + kTargetOS + "-" + kTargetArch + ".tar.gz";
  struct Case {
    std::string tool, os, arch, want;
  };
  // For rust an unmapped architecture puts "N/A" inside the suffix, while an unknown tool makes
  // the whole result "N/A". Tool names are case-sensitive, and php and nginx ignore the
  // architecture.
  const std::vector<Case> cases = {
      {"go", "current", "current", target},
      {"go", "", "", target},
      {"go", "linux", "amd64", ".linux-amd64.tar.gz"},
      {"go", "windows", "amd64", ".windows-amd64.zip"},
      {"tinygo", "windows", "386", ".windows-386.zip"},
      {"tinygo", "darwin", "arm64", ".darwin-arm64.tar.gz"},
      {"rust", "darwin", "x64", "-x86_64--darwin-gnu.pkg"},
      {"rust", "windows", "32bit", "-i686--windows-gnu.msi"},
      {"rust", "linux", "386", "-i686--linux-gnu.tar.gz"},
      {"rust", "linux", "64", "-x86_64--linux-gnu.tar.gz"},
      {"rust", "linux", "arm64", "-N/A--linux-gnu.tar.gz"},
      {"php", "windows", "arm64", ".zip"},
      {"nginx", "darwin", "amd64", ".tar.gz"},
      {"php", "freebsd", "", ".tar.gz"},
      {"Go", "linux", "amd64", "N/A"},
      {"python", "windows", "amd64", "N/A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildOSDownloadFile(c.tool, c.os, c.arch), c.want)
        << c.tool << " " << c.os << " " << c.arch;
  }
  // Repeats the rust mapping for the build's own architecture, so that the empty and "current"
  // words can be checked on different targets.
  std::string mapped = std::string(kTargetArch) == "amd64" ? "x86_64"
                       : std::string(kTargetArch) == "386" ? "i686"
                                                           : "N/A";
  EXPECT_EQ(buildOSDownloadFile("rust", "", "current"),
            "-" + mapped + "--" + kTargetOS + "-gnu.tar.gz");
}

}  // namespace
}  // namespace zoze
