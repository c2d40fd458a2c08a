/*
 * Turns one raw DHCP datagram into a lease event and the lines to log about it. Parsing checks the
 * size and the cookie, then gathers the options into a map by code; the message type is read from
 * that map, and only a request goes on to become an event. A failure at either step ends the work
 * with a single warning and no event. Nothing is kept between calls, and log records are handed
 * back to the caller instead of being written here.
 */
#include "dhcp/dhcp.h"

#include <fmt/format.h>

namespace zoze {
namespace {

constexpr uint8_t kPad = 0;
constexpr uint8_t kEnd = 255;
constexpr uint8_t kHostName = 12;
constexpr uint8_t kRequestedIp = 50;
constexpr uint8_t kMessageType = 53;
constexpr std::array<uint8_t, 4> kMagicCookie{99, 130, 83, 99};

// Reads network byte order: DE AD BE EF gives 0xDEADBEEF. The caller must make sure that four
// bytes exist from `at`. The casts come before the shifts because a byte would otherwise be
// promoted to a signed int, whose sign bit the shift by 24 can reach.
uint32_t read32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// A name from the network as printable text: control bytes and DEL as \xNN, backslashes
// doubled, everything else as it came.
std::string printable(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    if (b < 0x20 || b == 0x7F) {
      text += fmt::format("\\x{:02x}", b);
    } else if (b == '\\') {
      // Doubling keeps a name that literally contains the text \x0a distinct from one whose line
      // feed was escaped above.
      text += "\\\\";
    } else {
      text += static_cast<char>(b);
    }
  }
  return text;
}

}  // namespace

Result<DhcpMessage> parseDhcpMessage(std::span<const uint8_t> datagram) {
  // At least 240 bytes, 236 fixed and 4 of cookie, so the fixed offsets read below need no checks
  // of their own.
  if (datagram.size() < kDhcpFixedSize + kMagicCookie.size()) {
    return Error(fmt::format("datagram too short: {} bytes", datagram.size()));
  }
  DhcpMessage message;
  message.op = datagram[0];
  message.hardwareType = datagram[1];
  // A length above the field's 16 bytes is no damage: the address is cut to the field.
  message.hardwareLength = datagram[2];
  message.transactionId = read32(datagram, 4);
  for (size_t i = 0; i < 4; ++i) message.clientIp[i] = datagram[12 + i];
  for (size_t i = 0; i < 16; ++i) message.clientHardware[i] = datagram[28 + i];
  for (size_t i = 0; i < 4; ++i) {
    if (datagram[kDhcpFixedSize + i] != kMagicCookie[i]) return Error("magic cookie missing");
  }

  size_t at = kDhcpFixedSize + kMagicCookie.size();
  while (at < datagram.size()) {
    uint8_t code = datagram[at++];
    if (code == kPad) continue;
    if (code == kEnd) return message;
    // Here `at` is the index of the length byte. The first test must come first: it keeps the
    // unsigned subtraction from wrapping. With the options 53, 2, 3 one byte follows the length,
    // and 1 < 2 fails.
    if (at >= datagram.size() || datagram.size() - at - 1 < datagram[at]) {
      return Error(fmt::format("option {} runs past the end of the datagram", code));
    }
    size_t length = datagram[at++];
    // The entry is created even when the length is zero, so an empty option counts as present.
    auto& value = message.options[code];
    value.insert(value.end(), datagram.begin() + at, datagram.begin() + at + length);
    at += length;
  }
  return Error("end option missing");
}

Result<uint8_t> dhcpMessageType(const DhcpMessage& message) {
  auto found = message.options.find(kMessageType);
  if (found == message.options.end()) {
    return Error("dhcp-option  '53: DHCP Message Type' not found");
  }
  if (found->second.size() != 1) {
    return Error(fmt::format("dhcp-option 53 has length {}", found->second.size()));
  }
  return found->second[0];
}

std::string clientHardwareText(const DhcpMessage& message) {
  std::string text;
  // The sent length can be as large as 255 while the array holds 16 bytes, so both limits are
  // needed.
  for (size_t i = 0; i < message.hardwareLength && i < message.clientHardware.size(); ++i) {
    if (i > 0) text += ':';
    text += fmt::format("{:02x}", message.clientHardware[i]);
  }
  return text;
}

std::string leaseText(const LeaseEvent& event) {
  return "host: " + event.host + ", ip: " + event.ip + ", mac: " + event.mac;
}

DatagramOutcome readLeaseDatagram(std::span<const uint8_t> datagram, std::string_view sourceIp,
                                  std::chrono::system_clock::time_point now,
                                  const SnifferConfig& config) {
  DatagramOutcome outcome;
  auto unparsable = [&outcome](const Error& err) {
    outcome.logs.push_back({LogLevel::Warn, "unparsable new dhcp datagram received - error: '" +
                                                err.message() + "' - ignore datagram"});
    return outcome;
  };
  auto message = parseDhcpMessage(datagram);
  if (!message) return unparsable(message.error());
  auto type = dhcpMessageType(*message);
  if (!type) return unparsable(type.error());
  if (*type != kDhcpRequest) {
    outcome.logs.push_back({LogLevel::Debug, fmt::format("ignore dhcp message of type {} from {}",
                                                         *type, clientHardwareText(*message))});
    return outcome;
  }

  LeaseEvent event;
  event.created = now;
  event.expiry = now + config.leaseExpiry;
  event.mac = clientHardwareText(*message);
  auto host = message->options.find(kHostName);
  if (host != message->options.end()) {
    event.host = printable(host->second);
  } else {
    outcome.logs.push_back(
        {LogLevel::Warn, "dhcp-option  '12: Host Name' not found - sender mac: " + event.mac});
  }
  auto requested = message->options.find(kRequestedIp);
  // A requested address that is not exactly four bytes long is treated like a missing one.
  if (requested != message->options.end() && requested->second.size() == 4) {
    const auto& ip = requested->second;
    event.ip = fmt::format("{}.{}.{}.{}", ip[0], ip[1], ip[2], ip[3]);
  } else {
    event.ip = std::string(sourceIp);
  }
  outcome.event = std::move(event);
  return outcome;
}

}  // namespace zoze
