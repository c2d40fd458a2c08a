#include "wol/wol.h"

#include <gtest/gtest.h>

#include <vector>

namespace zoze {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(parseHardwareAddress, ReadsEveryNotation) {
  const Bytes six{0x00, 0x11, 0x22, 0xaa, 0xBB, 0xcc};
  struct Case {
    const char* text;
    Bytes want;
  } cases[] = {
      {"00:11:22:aa:bb:cc", six},
      {"00-11-22-AA-BB-CC", six},
      {"0011.22aa.bbcc", six},
      {"00:11:22:33:44:55:66:77", {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
      {"0011.2233.4455.6677", {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
      {"00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:11:12:13",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
  };
  for (const Case& c : cases) {
    auto got = parseHardwareAddress(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(parseHardwareAddress, RejectsMalformedText) {
  for (const char* text :
       {"", "00:11:22:33:44", "00:11:22:33:44:55:66", "00:11:22:33:44:5g", "00:11-22:33:44:55",
        "00:11:22:33:44:55:", "0:11:22:33:44:55:6", "0011.2233.445", "0011.2233:4455",
        "001122334455", "00 11 22 33 44 55", "00:11:22:33:44:55:66:77:88:99"}) {
    auto got = parseHardwareAddress(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().message(), "address " + std::string(text) + ": invalid MAC address");
  }
}

TEST(magicPacket, RepeatsTheAddressAfterTheSynchronisationBytes) {
  const Bytes address{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  auto packet = magicPacket(address);
  ASSERT_TRUE(packet);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ((*packet)[i], 0xFF);
  for (size_t i = 6; i < kMagicPacketSize; ++i) EXPECT_EQ((*packet)[i], address[(i - 6) % 6]);

  for (size_t length : {0, 5, 8, 20}) {
    auto refused = magicPacket(Bytes(length, 1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "invalid hardware address target");
  }
}

}  // namespace
}  // namespace zoze
