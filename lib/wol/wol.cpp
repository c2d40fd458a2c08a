#include "wol/wol.h"

#include <chrono>
#include <string>

namespace zoze {
namespace {

// The value of one hexadecimal digit, or -1.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hexadecimal digits at `at`, or -1.
int hexByte(std::string_view text, size_t at) {
  if (at + 2 > text.size()) return -1;
  int high = hexValue(text[at]), low = hexValue(text[at + 1]);
  return high < 0 || low < 0 ? -1 : high << 4 | low;
}

bool allowedLength(size_t bytes) { return bytes == 6 || bytes == 8 || bytes == 20; }

}  // namespace

Result<std::vector<uint8_t>> parseHardwareAddress(std::string_view text) {
  Error invalid("address " + std::string(text) + ": invalid MAC address");
  std::vector<uint8_t> address;
  if (text.size() < 14) return invalid;
  if (text[2] == ':' || text[2] == '-') {
    // "xx:xx:...": every third character is the separator of the first group.
    if ((text.size() + 1) % 3 != 0 || !allowedLength((text.size() + 1) / 3)) return invalid;
    for (size_t at = 0; at < text.size(); at += 3) {
      int value = hexByte(text, at);
      if (value < 0 || (at + 2 < text.size() && text[at + 2] != text[2])) return invalid;
      address.push_back(static_cast<uint8_t>(value));
    }
  } else if (text[4] == '.') {
    // "xxxx.xxxx.xxxx": two bytes per group.
    if ((text.size() + 1) % 5 != 0 || !allowedLength(2 * (text.size() + 1) / 5)) return invalid;
    for (size_t at = 0; at < text.size(); at += 5) {
      int high = hexByte(text, at), low = hexByte(text, at + 2);
      if (high < 0 || low < 0 || (at + 4 < text.size() && text[at + 4] != '.')) return invalid;
      address.push_back(static_cast<uint8_t>(high));
      address.push_back(static_cast<uint8_t>(low));
    }
  } else {
    return invalid;
  }
  return address;
}

Result<std::array<uint8_t, kMagicPacketSize>> magicPacket(std::span<const uint8_t> address) {
  if (address.size() != 6) return Error("invalid hardware address target");
  std::array<uint8_t, kMagicPacketSize> packet;
  for (size_t i = 0; i < 6; ++i) packet[i] = 0xFF;
  for (size_t i = 6; i < kMagicPacketSize; ++i) packet[i] = address[(i - 6) % 6];
  return packet;
}

Error sendMagicPacket(UdpSocket& socket, std::string_view destination,
                      std::span<const uint8_t> address) {
  auto packet = magicPacket(address);
  if (!packet) return packet.error();
  // A datagram leaves at once unless the send buffer is full; a second is plenty.
  return socket.sendTo(*packet, destination,
                       std::chrono::steady_clock::now() + std::chrono::seconds(1));
}

}  // namespace zoze
