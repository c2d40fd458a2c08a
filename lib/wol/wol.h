#pragma once
// Wake-on-LAN: the hardware-address parser, the magic packet and its sending over UDP.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/udp.h"

namespace zoze {

inline constexpr size_t kMagicPacketSize = 102;

/// Reads a hardware address written as groups of two hexadecimal digits separated by ":" or "-"
/// (one separator throughout), or as groups of four separated by "."; 6, 8 or 20 bytes. Fails
/// with "address TEXT: invalid MAC address".
Result<std::vector<uint8_t>> parseHardwareAddress(std::string_view text);

/// The magic packet: six bytes 0xFF, then the 48-bit address sixteen times. Fails with "invalid
/// hardware address target" for an address of any other length.
Result<std::array<uint8_t, kMagicPacketSize>> magicPacket(std::span<const uint8_t> address);

/// Builds the magic packet for the address and sends it from the socket to "host:port", resolved
/// afresh. Returns the failure of either step.
Error sendMagicPacket(UdpSocket& socket, std::string_view destination,
                      std::span<const uint8_t> address);

}  // namespace zoze
