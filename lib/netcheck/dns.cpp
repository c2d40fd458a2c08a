#include "netcheck/dns.h"

#include <chrono>
#include <string>

#include "net/udp.h"
#include "sys/clock.h"
#include "sys/sys.h"

namespace zoze {

const std::array<RootServer, 13> kRootServers{{
    {"a.root-servers.net", "198.41.0.4", "2001:503:ba3e::2:30"},
    {"b.root-servers.net", "170.247.170.2", "2801:1b8:10::b"},
    {"c.root-servers.net", "192.33.4.12", "2001:500:2::c"},
    {"d.root-servers.net", "199.7.91.13", "2001:500:2d::d"},
    {"e.root-servers.net", "192.203.230.10", "2001:500:a8::e"},
    {"f.root-servers.net", "192.5.5.241", "2001:500:2f::f"},
    {"g.root-servers.net", "192.112.36.4", "2001:500:12::d0d"},
    {"h.root-servers.net", "198.97.190.53", "2001:500:1::53"},
    {"i.root-servers.net", "192.36.148.17", "2001:7fe::53"},
    {"j.root-servers.net", "192.58.128.30", "2001:503:c27::2:30"},
    {"k.root-servers.net", "193.0.14.129", "2001:7fd::1"},
    {"l.root-servers.net", "199.7.83.42", "2001:500:9f::42"},
    {"m.root-servers.net", "202.12.27.33", "2001:dc3::35"},
}};

namespace {

constexpr size_t kHeaderSize = 12;
constexpr std::chrono::seconds kDnsTimeLimit{2};

// Reads a big-endian value without a bounds check: the caller must know that `at + 1` lies inside
// the bytes.
uint16_t read16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// The offset just past the name at `at`. A compression pointer ends the name where it stands;
// the names it leads to are followed too, at most 127 jumps and 255 bytes of name, so a loop or
// an overlong name is an error.
Result<size_t> skipName(std::span<const uint8_t> message, size_t at) {
  size_t end = 0;  // set at the first pointer
  size_t length = 0;
  // Each pass returns, uses up a jump or adds at least 2 to `length`, so the two limits are what
  // end the loop.
  for (int jumps = 0;;) {
    if (at >= message.size()) return Error("dns name runs past the end of the reply");
    uint8_t label = message[at];
    if (label == 0) return end != 0 ? end : at + 1;
    if ((label & 0xC0) == 0xC0) {
      if (at + 1 >= message.size()) return Error("dns name runs past the end of the reply");
      if (++jumps > 127) return Error("dns name has too many compression pointers");
      // Only the first pointer fixes the end, because later jumps lead elsewhere in the message. A
      // pointer C0 0C at offset 17 gives 19, whatever follows at offset 12.
      if (end == 0) end = at + 2;
      // The low 14 bits are an offset from the start of the message. It may lie beyond the end,
      // which the test at the top of the loop catches.
      at = static_cast<size_t>(label & 0x3F) << 8 | message[at + 1];
      continue;
    }
    if ((label & 0xC0) != 0) return Error("dns name has an unknown label type");
    length += label + 1u;
    if (length > 255) return Error("dns name is longer than 255 bytes");
    at += label + 1u;
  }
}

}  // namespace

std::array<uint8_t, kRootQuerySize> rootNsQuery(uint16_t id) {
  return {static_cast<uint8_t>(id >> 8),
          static_cast<uint8_t>(id),
          0x01,
          0x00,  // a standard query, recursion desired
          0,
          1,
          0,
          0,
          0,
          0,
          0,
          0,  // one question
          0,  // the root name
          0,
          2,  // type NS
          0,
          1};  // class IN
}

Error checkDnsReply(std::span<const uint8_t> reply, uint16_t id) {
  if (reply.size() < kHeaderSize) return Error("dns reply too short");
  if (read16(reply, 0) != id) return Error("dns reply id mismatch");
  if ((reply[2] & 0x80) == 0) return Error("dns message is not a reply");
  size_t at = kHeaderSize;
  for (uint16_t i = 0, n = read16(reply, 4); i < n; ++i) {
    auto next = skipName(reply, at);
    if (!next) return next.error();
    // Type and class take 4 bytes after the name. Ending exactly at the end of the reply is
    // allowed.
    at = *next + 4;
    if (at > reply.size()) return Error("dns question runs past the end of the reply");
  }
  // Answer, authority and additional records share one layout, so the three sections are walked as
  // one run.
  unsigned records = read16(reply, 6) + read16(reply, 8) + read16(reply, 10);
  for (unsigned i = 0; i < records; ++i) {
    auto next = skipName(reply, at);
    if (!next) return next.error();
    at = *next;
    // Ten fixed bytes follow the name, with the data length in the last two. Comparing what
    // remains is sound because `at` is never past the end here, so the subtraction cannot wrap.
    // With `at` 19 and a length of 5, the record ends at 34.
    if (reply.size() - at < 10 || reply.size() - at - 10 < read16(reply, at + 8)) {
      return Error("dns record runs past the end of the reply");
    }
    at += 10 + read16(reply, at + 8);
  }
  return Error();
}

uint16_t randomMessageId() { return static_cast<uint16_t>(sys::randomBits()); }

Error probeDns(std::string_view address) {
  auto socket = udpDial(joinHostPort(address, "53"));
  if (!socket) return socket.error();
  uint16_t id = randomMessageId();
  auto query = rootNsQuery(id);
  if (Error err = socket->send(query, monotonicNow() + kDnsTimeLimit)) return err;
  // Set once before the loop, so datagrams that fail the check do not extend the wait.
  Deadline deadline = monotonicNow() + kDnsTimeLimit;
  // Larger than a UDP payload can be over IPv4 or IPv6 without jumbograms, so a reply is not cut
  // short and then mistaken for a malformed one.
  std::array<uint8_t, 65535> reply;
  for (;;) {
    auto received = socket->receive(reply, deadline);
    if (!received) return received.error();
    Error err = checkDnsReply(std::span<const uint8_t>(reply.data(), *received), id);
    if (!err) return err;
  }
}

}  // namespace zoze
