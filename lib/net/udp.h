#pragma once
// UDP sockets: connected ones for a query to one peer, unconnected ones that send to a fresh
// destination each time (broadcast allowed), and listening ones that report each datagram's
// source. Every send and receive is bounded by a deadline on the monotonic clock. Error texts
// name the operation and both ends ("read udp 127.0.0.1:40000->127.0.0.1:123: i/o timeout").

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zoze {

using Deadline = std::chrono::steady_clock::time_point;

/// The deadline that never comes: waits without a limit.
inline constexpr Deadline kNoDeadline = Deadline::max();

/// Whether a socket may send to broadcast addresses.
enum class Broadcast { Off, On };

/// What a listening socket received: the datagram's length and where it came from.
struct Datagram {
  size_t size = 0;
  std::string sourceIp;  // numeric, IPv6 without brackets
  uint16_t sourcePort = 0;
};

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

  /// Sends one datagram from an unconnected socket to "host:port", resolved afresh for this
  /// datagram to an address of the socket's family. Fails with "lookup HOST: no such host" and
  /// the like, "write udp L->R: ..." or an i/o timeout at the deadline.
  Error sendTo(std::span<const uint8_t> data, std::string_view address, Deadline deadline);
  /// Receives one datagram into `buffer` (a longer one is cut to its size) with its source
  /// address; `kNoDeadline` waits for as long as it takes. Fails with "read udp L: ...".
  Result<Datagram> receiveFrom(std::span<uint8_t> buffer, Deadline deadline);
  /// The local port the socket is bound to; 0 when it is not.
  uint16_t localPort() const;

 private:
  friend Result<UdpSocket> udpDial(std::string_view address);

  /// An unconnected IPv4 UDP socket bound to any local address and a port the system picks, for
  /// `sendTo`; with `Broadcast::On` it may send to broadcast addresses. Fails with "listen udp
  /// 0.0.0.0:0: socket: ..." and the like.
  Result<UdpSocket> udpOpen(Broadcast broadcast);

  /// A UDP socket listening on the IPv4 port on every local address, for `receiveFrom`. Address
  /// reuse is switched on before binding (a failure there fails the call) and port reuse is asked
  /// for (a failure there is ignored). Fails with "listen udp 0.0.0.0:67: bind: permission denied"
  /// and the like.
  Result<UdpSocket> udpListen(uint16_t port);
  friend Result<UdpSocket> udpOpen(Broadcast broadcast);
  friend Result<UdpSocket> udpListen(uint16_t port);
  std::string ends() const;
  int fd_ = -1;
};

/// Resolves "host:port" or "[ipv6%zone]:port" and connects a UDP socket to the first address that
/// accepts it. Fails with "dial udp: lookup HOST: no such host" and the like.
Result<UdpSocket> udpDial(std::string_view address);

/// An unconnected IPv4 UDP socket bound to any local address and a port the system picks, for
/// `sendTo`; with `Broadcast::On` it may send to broadcast addresses. Fails with "listen udp
/// 0.0.0.0:0: socket: ..." and the like.
Result<UdpSocket> udpOpen(Broadcast broadcast);

/// A UDP socket listening on the IPv4 port on every local address, for `receiveFrom`. Address
/// reuse is switched on before binding (a failure there fails the call) and port reuse is asked
/// for (a failure there is ignored). Fails with "listen udp 0.0.0.0:67: bind: permission denied"
/// and the like.
Result<UdpSocket> udpListen(uint16_t port);

}  // namespace zoze
