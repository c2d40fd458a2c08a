#pragma once
// The DNS probe of the connectivity check: a query for the root zone's NS records, the test that
// an answer is a well-formed reply to it, and the root hints.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"

namespace zoze {

inline constexpr size_t kRootQuerySize = 17;

/// One of the thirteen root name servers with its published addresses.
struct RootServer {
  std::string_view name;
  std::string_view ipv4;
  std::string_view ipv6;
};

/// The root hints: the root name servers a to m.
extern const std::array<RootServer, 13> kRootServers;

/// A standard query with the message ID and recursion desired for the NS records of ".", class IN.
std::array<uint8_t, kRootQuerySize> rootNsQuery(uint16_t id);

/// Checks that the bytes are a well-formed DNS reply to the message ID: a reply flag, the ID, and
/// every question and resource record the header counts within the message, names with their
/// compression pointers included. The records' contents are not judged. Fails with a text that
/// names the fault ("dns reply id mismatch").
Error checkDnsReply(std::span<const uint8_t> reply, uint16_t id);

/// A random 16-bit message ID.
uint16_t randomMessageId();

/// Sends the root NS query with a random ID to UDP port 53 of the address and waits for a
/// well-formed reply, allowing 2 seconds each for connecting, sending and receiving; datagrams
/// that are not such a reply are skipped while the time lasts. Returns the failure.
Error probeDns(std::string_view address);

}  // namespace zoze
