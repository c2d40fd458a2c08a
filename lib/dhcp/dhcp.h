#pragma once
// DHCP messages (RFC 2131, options of RFC 2132) as a client sends them to the server port, and
// the lease events the lease sniffer derives from requests.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "logger/logger.h"

namespace zoze {

inline constexpr size_t kDhcpFixedSize = 236;  // the fixed fields before the magic cookie
inline constexpr uint8_t kDhcpRequest = 3;     // option 53's value for DHCPREQUEST

/// The fields of a DHCP message that the sniffer reads.
struct DhcpMessage {
  uint8_t op = 0;
  uint8_t hardwareType = 0;
  uint8_t hardwareLength = 0;  // as sent; the address is clientHardware cut to it (at most 16)
  uint32_t transactionId = 0;
  std::array<uint8_t, 4> clientIp{};
  std::array<uint8_t, 16> clientHardware{};
  /// Options by code, without pad and end; the parts of an option given more than once are
  /// joined in order (RFC 3396). Options overloaded into the sname and file fields are not read.
  std::map<uint8_t, std::vector<uint8_t>> options;
};

/// Parses a datagram as a DHCP message: the fixed fields, the magic cookie 99.130.83.99 and the
/// options up to the end option. Never reads outside `datagram`. Fails with a text that names
/// the fault: "datagram too short: N bytes", "hardware address length N above 16", "magic cookie
/// missing", "option N runs past the end of the datagram", "end option missing".
Result<DhcpMessage> parseDhcpMessage(std::span<const uint8_t> datagram);

/// The message type (option 53). Fails with "dhcp-option  '53: DHCP Message Type' not found"
/// when it is absent, or "dhcp-option 53 has length N" when it is not one byte.
Result<uint8_t> dhcpMessageType(const DhcpMessage& message);

/// The client hardware address cut to its length, as lower-case two-digit groups joined by ":".
std::string clientHardwareText(const DhcpMessage& message);

/// A lease that a client asked for.
struct LeaseEvent {
  std::chrono::system_clock::time_point created;
  std::chrono::system_clock::time_point expiry;
  int missedPings = 0;
  std::string ip;
  std::string mac;
  std::string host;
};

/// "host: HOST, ip: IP, mac: MAC".
std::string leaseText(const LeaseEvent& event);

/// The lease sniffer's configuration; only the lease expiry shapes the events.
struct SnifferConfig {
  std::chrono::minutes cleanupInterval{60};
  std::string cleanupMethod = "ping based cleanup";
  int missedPingsThreshold = 5;
  std::chrono::hours leaseExpiry{168};
  bool persistentLeases = false;
};

/// A message for the logger.
struct LogRecord {
  LogLevel level;
  std::string message;
};

/// What one datagram amounts to: a lease event for a request, and the lines to log.
struct DatagramOutcome {
  std::optional<LeaseEvent> event;
  std::vector<LogRecord> logs;
};

/// Reads one datagram from `sourceIp`, received at `now`. A datagram that does not parse or has
/// no message type gives a WARN "unparsable new dhcp datagram received - error: 'E' - ignore
/// datagram"; other types than requests a DEBUG line. A request gives an event: host from option
/// 12 (empty, with a WARN "dhcp-option  '12: Host Name' not found - sender mac: MAC", when
/// absent; control characters written as \xNN, so a name cannot forge log lines or drive the
/// terminal), IP from option 50 in dotted decimal or else `sourceIp`, the client hardware
/// address, expiry `now` plus the configured lease expiry.
DatagramOutcome readLeaseDatagram(std::span<const uint8_t> datagram, std::string_view sourceIp,
                                  std::chrono::system_clock::time_point now,
                                  const SnifferConfig& config);

}  // namespace zoze
