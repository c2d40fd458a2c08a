#include "auth/auth.h"

#include <gtest/gtest.h>

#include "otp/hotp.h"

namespace zoze {
namespace {

// The RFC 4226 and RFC 6238 test secret "12345678901234567890" in Base32.
constexpr const char* kSeed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

TEST(getHOTPToken, Rfc6238SHA1ThroughTheTimeStep) {
  // Appendix B's SHA-1 values, last six of eight digits.
  struct Case {
    int64_t time;
    const char* code;
  } cases[] = {{59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
               {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(getHOTPToken(kSeed, totpCounter(c.time)), c.code) << c.time;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

TEST(getHOTPToken, LowerCaseSeedAndDecoderError) {
  EXPECT_EQ(getHOTPToken("gezdgnbvgy3tqojqgezdgnbvgy3tqojq", 0), "755224");
  EXPECT_EQ(getHOTPToken("GEZDGNBVGY3T\nQOJQGEZDGNBV\r\nGY3TQOJQ", 1), "287082");

  // A 26-symbol seed: the message comes first, then the code of the first three groups' key.
  testing::internal::CaptureStdout();
  std::string code = getHOTPToken("gezdgnbvgy3tqojqgezdgnbvgy", 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "illegal base32 data at input byte 24\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(code, getHOTPToken("GEZDGNBVGY3TQOJQGEZDGNBV", 0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace zoze
