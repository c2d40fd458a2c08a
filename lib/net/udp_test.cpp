/*
 * Exercises the sockets over the loopback address: datagrams sent from an unconnected socket must
 * reach a listener with their length and source, and failures must carry exact texts. The
 * listeners ask for port 0, so the system picks a free one and the tests read it back through
 * `localPort`. Receives carry a deadline, so a lost datagram fails a test instead of hanging it.
 */
#include "net/udp.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zoze {
namespace {

Deadline soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(2); }

TEST(udpListen, ReceivesDatagramsWithTheirSource) {
  auto listener = udpListen(0);
  ASSERT_TRUE(listener) << listener.error().message();
  uint16_t port = listener->localPort();
  ASSERT_NE(port, 0);
  // Address and port reuse let a second listener share the port.
  auto second = udpListen(port);
  ASSERT_TRUE(second) << second.error().message();

  auto sender = udpOpen(Broadcast::Off);
  ASSERT_TRUE(sender) << sender.error().message();
  const std::array<uint8_t, 3> data{1, 2, 3};
  std::string to = "127.0.0.1:" + std::to_string(port);
  ASSERT_FALSE(sender->sendTo(data, to, soon()));
  ASSERT_FALSE(sender->sendTo(data, to, soon()));

  // The second datagram arrives cut to the buffer's size, at whichever listener got it.
  std::array<uint8_t, 8> buffer{};
  std::array<uint8_t, 2> small{};
  int received = 0;
  // Which listener gets a datagram is up to the system, so each is read until a one-second wait
  // ends in an error, and the total is checked afterwards.
  for (auto* socket : {&*listener, &*second}) {
    for (;;) {
      // The count so far picks the buffer: the first datagram fits the 8 bytes and reports 3, the
      // next is cut to 2 bytes and reports 2.
      auto got = received == 0 ? socket->receiveFrom(buffer, soon() - std::chrono::seconds(1))
                               : socket->receiveFrom(small, soon() - std::chrono::seconds(1));
      if (!got) break;
      EXPECT_EQ(got->size, received == 0 ? 3u : 2u);
      EXPECT_EQ(got->sourceIp, "127.0.0.1");
      EXPECT_EQ(got->sourcePort, sender->localPort());
      ++received;
    }
  }
  EXPECT_EQ(received, 2);
  EXPECT_EQ(buffer[2], 3);
}

TEST(udpListen, ReportsTimeoutsAndBadDestinations) {
  auto listener = udpListen(0);
  ASSERT_TRUE(listener);
  // A deadline of now leaves no time to wait. With no peer, the text names the local end alone.
  auto late = listener->receiveFrom(std::span<uint8_t>(), std::chrono::steady_clock::now());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(),
            "read udp 0.0.0.0:" + std::to_string(listener->localPort()) + ": i/o timeout");

  auto sender = udpOpen(Broadcast::Off);
  ASSERT_TRUE(sender);
  const std::array<uint8_t, 1> data{0};
  EXPECT_EQ(sender->sendTo(data, "127.0.0.1", soon()).message(),
            "write udp 127.0.0.1: missing port in address");
  // Without the broadcast permission the system refuses before anything leaves.
  Error refused = sender->sendTo(data, "255.255.255.255:7", soon());
  EXPECT_EQ(refused.message(), "write udp 0.0.0.0:" + std::to_string(sender->localPort()) +
                                   "->255.255.255.255:7: permission denied");
}

}  // namespace
}  // namespace zoze
