/*
 * Checks the load and store functions against one fixed run of bytes, 1 to 8, whose order in each
 * result shows which end was read first.
 */
#include "base/byteorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace zoze {
namespace {

TEST(byteorder, ReadsAndWritesBothOrdersWhateverTheHost) {
  const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(loadLE16(bytes), 0x0201);
  EXPECT_EQ(loadLE32(bytes), 0x04030201u);
  EXPECT_EQ(loadLE64(bytes), 0x0807060504030201ull);
  EXPECT_EQ(loadBE16(bytes), 0x0102);
  EXPECT_EQ(loadBE32(bytes), 0x01020304u);
  EXPECT_EQ(loadBE64(bytes), 0x0102030405060708ull);
  EXPECT_EQ(loadLE(bytes, 3), 0x030201u);
  EXPECT_EQ(loadLE(bytes, 0), 0u);
  // Unaligned access.
  EXPECT_EQ(loadBE32(bytes + 1), 0x02030405u);

  uint8_t out[8] = {};
  storeLE32(out, 0x04030201u);
  // The first four bytes become 01 to 04 and the last four 05 to 08, so both halves together read
  // as one ascending run.
  storeBE32(out + 4, 0x05060708u);
  EXPECT_EQ(loadLE64(out), 0x0807060504030201ull);
  storeBE64(out, 0x0102030405060708ull);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(bytes, bytes + 8));
  storeLE64(out, 0x0807060504030201ull);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(bytes, bytes + 8));
  // Gives the bytes aa bb, then cc dd.
  storeLE16(out, 0xbbaa);
  storeBE16(out + 2, 0xccdd);
  EXPECT_EQ(loadBE32(out), 0xaabbccddu);
}

}  // namespace
}  // namespace zoze
