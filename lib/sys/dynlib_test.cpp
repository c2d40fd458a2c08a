#include "sys/dynlib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "sys/sonames.h"

namespace zoze::sys {
namespace {

TEST(DynamicLibrary, OpensTheFirstLibraryFoundAndBindsItsFunctions) {
  // The first name fails, so the second must be tried.
  auto libc = DynamicLibrary::open({"libzoze-missing.so.0", "libc.so.6"});
  ASSERT_TRUE(libc) << libc.error().message();
  EXPECT_EQ(libc->name(), "libc.so.6");
  size_t (*length)(const char*) = nullptr;
  // bind returns an Error, which is false on success.
  ASSERT_FALSE(libc->bind(length, "strlen"));
  EXPECT_EQ(length("zoze"), 4u);
  EXPECT_EQ(libc->symbol("zoze_no_such_symbol").error().message(),
            "libc.so.6: undefined symbol zoze_no_such_symbol");
}

TEST(DynamicLibrary, NamesTheFirstCandidateWhenNoneLoads) {
  auto missing = DynamicLibrary::open({"libzoze-missing.so.0", "libzoze-missing.so.1"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("cannot load libzoze-missing.so.0: "));
}

// The libraries opened on first use are named by the SONAME the build was compiled against, never
// by the unversioned development link, and the build's own libraries answer to it.
TEST(DynamicLibrary, OpensEachLibraryByItsVersionedSoname) {
  for (const char* soname :
       {kCurlSoname, kSslSoname, kCryptoSoname, kGit2Soname, kZipSoname, kIsalSoname}) {
    EXPECT_TRUE(std::regex_match(soname, std::regex(R"(lib[a-z0-9]+\.so\.[0-9]+(\.[0-9]+)*)")))
        << soname;
    auto library = DynamicLibrary::open({soname});
    EXPECT_TRUE(library) << library.error().message();
  }
}

}  // namespace
}  // namespace zoze::sys
