/*
 * Exercises message parsing, the making of lease events and the lease queue on datagrams built in
 * memory, without a socket. A helper puts the given option bytes behind a well-formed header, so a
 * test varies just the options, the hardware length or a single byte. Times are passed in as a
 * constant, which lets expiry be compared exactly. The queue test ends with a second thread to
 * cover the blocking side of the queue.
 */
#include "dhcp/dhcp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "dhcp/sniffer.h"

namespace zoze {
namespace {

using Bytes = std::vector<uint8_t>;

// A client's message: fixed fields with a 6-byte hardware address, the cookie, then `options`
// as given (pad, end and all).
Bytes message(const Bytes& options, uint8_t hlen = 6) {
  Bytes b(kDhcpFixedSize + 4 + options.size(), 0);
  b[0] = 1;
  b[1] = 1;
  b[2] = hlen;
  b[4] = 0xDE, b[5] = 0xAD, b[6] = 0xBE, b[7] = 0xEF;
  // Fills the whole 16-byte field, whatever `hlen` says, so a wrong cut shows up in the text:
  // length 6 must end at 41 and length 16 at 4b.
  for (size_t i = 0; i < 16; ++i) b[28 + i] = static_cast<uint8_t>(0x3c + i);
  const uint8_t cookie[] = {99, 130, 83, 99};
  std::copy(std::begin(cookie), std::end(cookie), b.begin() + kDhcpFixedSize);
  std::copy(options.begin(), options.end(), b.begin() + kDhcpFixedSize + 4);
  return b;
}

const auto kNow = std::chrono::system_clock::from_time_t(1635836707);

TEST(parseDhcpMessage, ReadsFieldsAndOptions) {
  // Pad bytes, an option split in two parts, and bytes after the end option that do not count.
  auto parsed = parseDhcpMessage(
      message({0, 53, 1, 3, 0, 0, 12, 3, 'l', 'a', 'p', 12, 3, 't', 'o', 'p', 255, 7, 7}));
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->op, 1);
  EXPECT_EQ(parsed->transactionId, 0xDEADBEEFu);
  // Two entries from three option parts: pad and end are not stored, and both parts of option 12
  // share one entry.
  EXPECT_EQ(parsed->options.size(), 2u);
  EXPECT_EQ(parsed->options[12], (Bytes{'l', 'a', 'p', 't', 'o', 'p'}));
  EXPECT_EQ(*dhcpMessageType(*parsed), 3);
  EXPECT_EQ(clientHardwareText(*parsed), "3c:3d:3e:3f:40:41");

  // The end option alone is enough to parse; the lacking message type is reported when it is asked
  // for, not by the parser.
  auto empty = parseDhcpMessage(message({255}, 0));
  ASSERT_TRUE(empty);
  EXPECT_EQ(clientHardwareText(*empty), "");
  EXPECT_EQ(dhcpMessageType(*empty).error().message(),
            "dhcp-option  '53: DHCP Message Type' not found");
  // A length beyond the 16-byte field is cut to the field.
  for (uint8_t hlen : {16, 17, 20, 255}) {
    auto longest = parseDhcpMessage(message({255}, hlen));
    ASSERT_TRUE(longest) << int(hlen);
    EXPECT_EQ(clientHardwareText(*longest), "3c:3d:3e:3f:40:41:42:43:44:45:46:47:48:49:4a:4b");
  }
}

TEST(parseDhcpMessage, RejectsMalformedDatagrams) {
  Bytes badCookie = message({53, 1, 3, 255});
  // Changes just the last cookie byte, so a comparison that stopped early would let it through.
  badCookie[kDhcpFixedSize + 3] = 98;
  // The sizes sit on the edges: 239 bytes is one short of the minimum, while a message without
  // options has exactly 240 and gets as far as the missing end option. In the last case 255
  // follows code 12 and is therefore read as a length, not as the end option.
  struct Case {
    Bytes datagram;
    const char* error;
  } cases[] = {
      {{}, "datagram too short: 0 bytes"},
      {Bytes(239, 0), "datagram too short: 239 bytes"},
      {badCookie, "magic cookie missing"},
      {message({}), "end option missing"},
      {message({53, 1, 3}), "end option missing"},
      {message({53, 1, 3, 0, 0}), "end option missing"},
      {message({53}), "option 53 runs past the end of the datagram"},
      {message({53, 2, 3}), "option 53 runs past the end of the datagram"},
      {message({12, 255}), "option 12 runs past the end of the datagram"},
  };
  for (const Case& c : cases) {
    auto parsed = parseDhcpMessage(c.datagram);
    ASSERT_FALSE(parsed) << c.error;
    EXPECT_EQ(parsed.error().message(), c.error);
  }
  // The parser accepts this, since the two bytes are there; the length rule for option 53 belongs
  // to dhcpMessageType.
  auto twoBytes = parseDhcpMessage(message({53, 2, 3, 3, 255}));
  EXPECT_EQ(dhcpMessageType(*twoBytes).error().message(), "dhcp-option 53 has length 2");
}

TEST(readLeaseDatagram, TurnsRequestsIntoEvents) {
  SnifferConfig config;
  auto full = readLeaseDatagram(
      message({53, 1, 3, 50, 4, 192, 168, 1, 23, 12, 6, 'l', 'a', 'p', 't', 'o', 'p', 255}),
      "0.0.0.0", kNow, config);
  ASSERT_TRUE(full.event);
  EXPECT_TRUE(full.logs.empty());
  EXPECT_EQ(leaseText(*full.event), "host: laptop, ip: 192.168.1.23, mac: 3c:3d:3e:3f:40:41");
  EXPECT_EQ(full.event->created, kNow);
  // 168 hours is the default lease expiry of SnifferConfig, which this test leaves unchanged.
  EXPECT_EQ(full.event->expiry, kNow + std::chrono::hours(168));

  // No host name and no requested address: a warning, and the datagram's source address.
  auto bare = readLeaseDatagram(message({53, 1, 3, 255}, 2), "10.0.0.7", kNow, config);
  ASSERT_TRUE(bare.event);
  EXPECT_EQ(leaseText(*bare.event), "host: , ip: 10.0.0.7, mac: 3c:3d");
  ASSERT_EQ(bare.logs.size(), 1u);
  EXPECT_EQ(bare.logs[0].level, LogLevel::Warn);
  EXPECT_EQ(bare.logs[0].message, "dhcp-option  '12: Host Name' not found - sender mac: 3c:3d");

  // A host name cannot carry a line end or an escape sequence into the log.
  auto forged = readLeaseDatagram(message({53, 1, 3, 12, 5, 'a', '\n', 0x1b, '\\', 'b', 255}),
                                  "0.0.0.0", kNow, config);
  // The line feed and the escape byte become \x0a and \x1b, and the single backslash becomes two;
  // each backslash is written twice here because this is a C++ literal.
  EXPECT_EQ(forged.event->host, "a\\x0a\\x1b\\\\b");
}

TEST(readLeaseDatagram, IgnoresOtherMessagesAndWarnsAboutBadOnes) {
  SnifferConfig config;
  // Type 3 is left out because it is the request, the one type that yields an event. These
  // messages are well formed, so they are logged at debug level and not as warnings.
  for (uint8_t type : {1, 2, 4, 5, 7, 8}) {
    auto other = readLeaseDatagram(message({53, 1, type, 255}), "0.0.0.0", kNow, config);
    EXPECT_FALSE(other.event);
    ASSERT_EQ(other.logs.size(), 1u);
    EXPECT_EQ(other.logs[0].level, LogLevel::Debug);
  }
  auto noType = readLeaseDatagram(message({12, 1, 'x', 255}), "0.0.0.0", kNow, config);
  EXPECT_FALSE(noType.event);
  ASSERT_EQ(noType.logs.size(), 1u);
  EXPECT_EQ(noType.logs[0].level, LogLevel::Warn);
  EXPECT_EQ(noType.logs[0].message,
            "unparsable new dhcp datagram received - error: 'dhcp-option  '53: DHCP Message "
            "Type' not found' - ignore datagram");
  // Fails on size before any option is looked at, so the parser's own error text ends up inside
  // the warning.
  auto shortOne = readLeaseDatagram(Bytes(10, 1), "0.0.0.0", kNow, config);
  EXPECT_EQ(shortOne.logs[0].message,
            "unparsable new dhcp datagram received - error: 'datagram too short: 10 bytes' - "
            "ignore datagram");
}

TEST(LeaseQueue, HoldsAtMostItsCapacityAndHandsOverInOrder) {
  LeaseQueue queue(3);
  for (int i = 0; i < 5; ++i) {
    LeaseEvent event;
    event.host = std::to_string(i);
    // Events 0 to 2 fill the queue; 3 and 4 are refused and push nothing older out, as the order
    // of the pops below confirms.
    EXPECT_EQ(queue.tryPush(event), i < 3) << i;
  }
  EXPECT_EQ(queue.pop().host, "0");
  LeaseEvent late;
  late.host = "late";
  // The pop above freed one slot, so a queue that was full takes events again.
  EXPECT_TRUE(queue.tryPush(late));
  EXPECT_EQ(queue.pop().host, "1");
  EXPECT_EQ(queue.pop().host, "2");
  EXPECT_EQ(queue.pop().host, "late");

  // A waiting taker wakes when an event arrives from another thread.
  std::thread filler([&queue] {
    // The push may happen before or after the main thread starts to wait, and pop must return the
    // event either way. A lost wake-up would show as a hang here.
    LeaseEvent event;
    event.host = "other";
    queue.tryPush(event);
  });
  EXPECT_EQ(queue.pop().host, "other");
  filler.join();
}

}  // namespace
}  // namespace zoze
