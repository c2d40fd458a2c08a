#include "hardware/bench.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zoze {
namespace {

TEST(arccot, MatchesTheSeriesValue) {
  mpz_class unity;
  mpz_ui_pow_ui(unity.get_mpz_t(), 10, 10);
  EXPECT_EQ(arccot(5, unity).get_str(), "1973955599");
  EXPECT_EQ(arccot(239, unity).get_str(), "41840760");
}

TEST(Pi, TruncatesToTheDigitCount) {
  EXPECT_EQ(Pi(8), "3.1415926");
  EXPECT_EQ(Pi(10), "3.141592653");
  EXPECT_EQ(Pi(1), "3.");
  EXPECT_EQ(Pi(0), "");
}

// Debian's pi tool (CLN) prints π with as many digits as asked and serves as an independent check.
TEST(Pi, FiftyThousandDigitsAgreeWithThePiTool) {
  FILE* pipe = ::popen("pi 50010 2>/dev/null", "r");
  ASSERT_NE(pipe, nullptr);
  std::string reference;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) reference.append(buffer, got);
  int status = ::pclose(pipe);
  if (status != 0 || reference.size() < 50001) GTEST_SKIP() << "the pi tool is not installed";
  std::string digits = Pi(50000);
  ASSERT_EQ(digits.size(), 50001u);
  EXPECT_EQ(digits, reference.substr(0, 50001));
}

}  // namespace
}  // namespace zoze
