/*
 * Compares codes with the RFC's published values for counters 0 to 9, and time steps at their
 * boundaries.
 */
#include "otp/hotp.h"

#include <gtest/gtest.h>

#include <string_view>

namespace zoze {
namespace {

// The span only borrows the text, which must outlive it; string literals do.
std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(hotpCode, Rfc4226AppendixD) {
  const uint32_t expected[] = {755224, 287082, 359152, 969429, 338314,
                               254676, 287922, 162583, 399871, 520489};
  for (int64_t counter = 0; counter < 10; ++counter) {
    EXPECT_EQ(hotpCode(bytesOf("12345678901234567890"), counter), expected[counter]) << counter;
  }
}

TEST(totpCounter, ThirtySecondSteps) {
  EXPECT_EQ(totpCounter(0), 0);
  EXPECT_EQ(totpCounter(29), 0);
  EXPECT_EQ(totpCounter(59), 1);
  EXPECT_EQ(totpCounter(60), 2);
  // These seconds do not fit in 32 bits, so a narrowed parameter would fail here.
  EXPECT_EQ(totpCounter(20000000000), 666666666);
  // Before 1970 the division truncates toward zero.
  EXPECT_EQ(totpCounter(-59), -1);
}

}  // namespace
}  // namespace zoze
