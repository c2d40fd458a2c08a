#pragma once
// Connected UDP sockets: name resolution, one datagram out and one in, each bounded by a
// deadline on the monotonic clock. Error texts name the operation and both ends
// ("read udp 127.0.0.1:40000->127.0.0.1:123: i/o timeout").

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zoze {

using Deadline = std::chrono::steady_clock::time_point;

/// "host:port", with the host in square brackets when it contains a colon (an IPv6 address).
std::string joinHostPort(std::string_view host, std::string_view port);

/// A UDP socket connected to one peer; closed when destroyed.
class UdpSocket {
 public:
  UdpSocket() = default;
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  /// Sends one datagram; fails with "write udp L->R: ..." or an i/o timeout at the deadline.
  Error send(std::span<const uint8_t> data, Deadline deadline);
  /// Receives one datagram into `buffer` (a longer one is cut to its size) and returns the
  /// number of bytes stored; fails with "read udp L->R: ..." or an i/o timeout at the deadline.
  Result<size_t> receive(std::span<uint8_t> buffer, Deadline deadline);

 private:
  friend Result<UdpSocket> udpDial(std::string_view address);
  std::string ends() const;
  int fd_ = -1;
};

/// Resolves "host:port" or "[ipv6%zone]:port" and connects a UDP socket to the first address that
/// accepts it. Fails with "dial udp: lookup HOST: no such host" and the like.
Result<UdpSocket> udpDial(std::string_view address);

}  // namespace zoze
