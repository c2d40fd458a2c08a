#pragma once
// The NTP client (RFC 5905): the 48-byte packet, the checks an answer must pass, the values
// derived from it, the plausibility checks a caller may apply, and one query over UDP port 123.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "format/timetext.h"

namespace zoze {

inline constexpr size_t kNtpPacketSize = 48;
inline constexpr std::chrono::seconds kNtpTimeLimit{5};

/// An NTP packet's fields; timestamps in the 64-bit NTP format (32.32 seconds since 1900).
struct NtpPacket {
  uint8_t leap = 0;
  uint8_t version = 0;
  uint8_t mode = 0;
  uint8_t stratum = 0;
  int8_t poll = 0;
  int8_t precision = 0;
  uint32_t rootDelay = 0;
  uint32_t rootDispersion = 0;
  uint32_t referenceId = 0;
  uint64_t referenceTime = 0;
  uint64_t originTime = 0;
  uint64_t receiveTime = 0;
  uint64_t transmitTime = 0;
};

/// What an answer tells, with every interval as a signed duration.
struct NtpResponse {
  WallTime time;
  std::chrono::nanoseconds clockOffset{0};
  std::chrono::nanoseconds rtt{0};
  std::chrono::nanoseconds precision{0};
  int stratum = 0;
  uint32_t referenceId = 0;
  WallTime referenceTime;
  std::chrono::nanoseconds rootDelay{0};
  std::chrono::nanoseconds rootDispersion{0};
  std::chrono::nanoseconds rootDistance{0};
  int leap = 0;
  std::chrono::nanoseconds minError{0};
  std::string kissCode;
  std::chrono::nanoseconds poll{0};
};

/// The packet's 48 bytes, multi-byte fields most significant byte first.
std::array<uint8_t, kNtpPacketSize> encodeNtpPacket(const NtpPacket& packet);

/// The fields of the first 48 bytes; fails when fewer bytes are given.
Result<NtpPacket> decodeNtpPacket(std::span<const uint8_t> bytes);

/// An NTP timestamp as a wall time. Timestamps below 2^31 seconds belong to the era that starts
/// in 2036, except zero, which stands for the start of 1900 (the format's "unknown").
WallTime ntpToWallTime(uint64_t timestamp);

/// A wall time between 1968 and 2104 as an NTP timestamp.
uint64_t wallTimeToNtp(WallTime time);

/// Checks an answer to a request whose transmit timestamp was `sentTransmit`, sent at the local
/// time `sendTime`, and received after `elapsed` on the monotonic clock; then derives its values.
/// Fails with "invalid mode in response", "invalid transmit time in response", "server response
/// mismatch", "server clock ticked backwards" or "client clock ticked backwards", in that order.
Result<NtpResponse> checkNtpResponse(const NtpPacket& answer, uint64_t sentTransmit,
                                     WallTime sendTime, std::chrono::nanoseconds elapsed);

/// The plausibility checks, in order: "kiss of death received: CODE", "invalid stratum in
/// response", "invalid leap second", "server clock not fresh", "invalid dispersion", "invalid
/// time reported". Empty when the answer is usable.
Error validateNtpResponse(const NtpResponse& response);

/// Sends one version 4 client request to the server's port 123 (a server text with a colon is an
/// IPv6 address) and checks the answer; one 5-second limit covers sending and receiving. Fails
/// with a check's text or the network's ("read udp ...: i/o timeout").
Result<NtpResponse> queryNtp(std::string_view server);

}  // namespace zoze
