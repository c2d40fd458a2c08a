/*
 * Sends and receives datagrams with deadlines. udpDial connects a socket to a remote address of
 * either family, while udpOpen and udpListen bind an IPv4 socket through bindIPv4; the UdpSocket
 * they return owns its descriptor until it is destroyed or moved from. Sending and receiving share
 * one pattern: waitReady polls until the deadline, a non-blocking call follows, and the wait
 * starts again if that call was interrupted or would have blocked. send relies on the peer set by
 * udpDial, whereas sendTo looks its target up on every call, in the socket's own family.
 */
#include "net/udp.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "net/resolve.h"
#include "uri/idna.h"

namespace zoze {
namespace {

// The address of a socket end as "ip:port", IPv6 in brackets with its zone.
std::string addressText(const sockaddr_storage& address) {
  // Room for the longest IPv6 text, a '%' and the zone's interface name; a port needs at most six
  // bytes, "65535" and its end.
  char host[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = "";
  char port[8] = "";
  // The numeric flags keep this from asking DNS for names. A zero-filled address, as ends() passes
  // when getpeername fails on an unconnected socket, has no family and becomes "?".
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                  port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  return joinHostPort(host, port);
}

// Waits until the socket is ready for `events` or the deadline passes; false at the deadline.
Result<bool> waitReady(int fd, short events, Deadline deadline) {
  // The time left is worked out afresh on each pass, so a poll cut short by a signal does not
  // extend the deadline.
  for (;;) {
    int timeout = -1;
    if (deadline != kNoDeadline) {
      // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and report a timeout
      // before the deadline.
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // The cap of 2^30 ms, about 12 days, keeps the value within an int; a longer wait simply
      // takes another pass.
      timeout = static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
    }
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, timeout);
    // A pending socket error also makes poll return here; the caller's send or receive then gets
    // the actual error.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return Error(errnoText(errno));
  }
}

// The local end of a socket as "ip:port".
std::string localText(int fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  return addressText(local);
}

// Splits "host:port" at the last colon; a bracketed host may itself hold colons. `op` begins
// the error texts ("dial udp").
Result<std::pair<std::string, std::string>> splitHostPort(std::string_view address,
                                                          std::string_view op) {
  // "[::1]:53" splits at index 5 into "[::1]" and "53", and the brackets come off below. "::1:53"
  // leaves "::1", whose bare colons are refused because the split would be ambiguous. An empty
  // host, as in ":53", passes.
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return Error(std::string(op) + " " + std::string(address) + ": missing port in address");
  }
  std::string host(address.substr(0, colon));
  std::string port(address.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find_first_of("[]:") != std::string::npos) {
    return Error(std::string(op) + " " + std::string(address) + ": address " +
                 std::string(address) + ": too many colons in address");
  }
  return std::pair{std::move(host), std::move(port)};
}

// The addresses of host and numeric port for datagram sockets of the family (AF_UNSPEC for
// any); the error is "lookup HOST: no such host" and the like.
struct AddressList {
  addrinfo* first = nullptr;
  AddressList() = default;
  // The moved-from list is left null, so freeaddrinfo runs once for each list.
  AddressList(AddressList&& other) noexcept : first(std::exchange(other.first, nullptr)) {}
  AddressList& operator=(AddressList&&) = delete;
  ~AddressList() {
    if (first != nullptr) freeaddrinfo(first);
  }
};

Result<AddressList> lookup(const std::string& host, const std::string& port, int family) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_DGRAM;
  // The port must be a number: a service name makes getaddrinfo fail instead of being looked up.
  hints.ai_flags = AI_NUMERICSERV;
  // An international name is looked up in its ASCII form, whatever the locale says.
  auto ascii = asciiHost(host);
  if (!ascii) return Error("lookup " + host + ": " + ascii.error().message());
  AddressList list;
  int rc = getaddrinfo(ascii->c_str(), port.c_str(), &hints, &list.first);
  if (rc != 0) {
    return Error("lookup " + host + ": " + lookupErrorText(rc, errno));
  }
  return list;
}

}  // namespace

// Brackets keep the port's colon apart from those of an IPv6 host: "::1" and "53" give "[::1]:53",
// which splitHostPort takes apart again.
std::string joinHostPort(std::string_view host, std::string_view port) {
  std::string text;
  if (host.find(':') != std::string_view::npos) {
    text.append("[").append(host).append("]");
  } else {
    text.append(host);
  }
  text.append(":").append(port);
  return text;
}

// The source is left with -1, which the destructor and the move assignment take as nothing to
// close.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  // Without this test, a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) close(fd_);
}

std::string UdpSocket::ends() const {
  sockaddr_storage local{}, remote{};
  socklen_t localLength = sizeof local, remoteLength = sizeof remote;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &localLength);
  getpeername(fd_, reinterpret_cast<sockaddr*>(&remote), &remoteLength);
  return addressText(local) + "->" + addressText(remote);
}

// Readiness can be gone by the time of the call, so MSG_DONTWAIT stops it from blocking past the
// deadline and EAGAIN leads back to the wait. A datagram goes out whole or not at all, so there is
// no remainder to send.
Error UdpSocket::send(std::span<const uint8_t> data, Deadline deadline) {
  for (;;) {
    auto ready = waitReady(fd_, POLLOUT, deadline);
    if (!ready) return Error("write udp " + ends() + ": " + ready.error().message());
    if (!*ready) return Error("write udp " + ends() + ": i/o timeout");
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_DONTWAIT);
    if (n >= 0) return Error();
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return Error("write udp " + ends() + ": " + errnoText(errno));
    }
  }
}

// A result of 0 is an empty datagram, not the end of a stream. A datagram longer than the buffer
// is cut to fit and its rest is lost, so the buffer must hold the largest one expected.
Result<size_t> UdpSocket::receive(std::span<uint8_t> buffer, Deadline deadline) {
  for (;;) {
    auto ready = waitReady(fd_, POLLIN, deadline);
    if (!ready) return Error("read udp " + ends() + ": " + ready.error().message());
    if (!*ready) return Error("read udp " + ends() + ": i/o timeout");
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return Error("read udp " + ends() + ": " + errnoText(errno));
    }
  }
}

Error UdpSocket::sendTo(std::span<const uint8_t> data, std::string_view address,
                        Deadline deadline) {
  auto hostPort = splitHostPort(address, "write udp");
  if (!hostPort) return hostPort.error();
  // The socket's own family limits the lookup to addresses it can send to; an IPv4 socket cannot
  // use an IPv6 result.
  sockaddr_storage own{};
  socklen_t ownLength = sizeof own;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &ownLength);
  auto found = lookup(hostPort->first, hostPort->second, own.ss_family);
  if (!found) return found.error();
  // Only the first address found is used; unlike udpDial, this does not go on to the next one.
  const addrinfo* to = found->first;
  sockaddr_storage remote{};
  std::memcpy(&remote, to->ai_addr, to->ai_addrlen);
  std::string ends = addressText(own) + "->" + addressText(remote);
  for (;;) {
    auto ready = waitReady(fd_, POLLOUT, deadline);
    if (!ready) return Error("write udp " + ends + ": " + ready.error().message());
    if (!*ready) return Error("write udp " + ends + ": i/o timeout");
    ssize_t n = ::sendto(fd_, data.data(), data.size(), MSG_DONTWAIT, to->ai_addr, to->ai_addrlen);
    if (n >= 0) return Error();
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return Error("write udp " + ends + ": " + errnoText(errno), errno);
    }
  }
}

// Like receive, but also reports the sender, so it suits sockets without a fixed peer. That is why
// its errors name only the local end.
Result<Datagram> UdpSocket::receiveFrom(std::span<uint8_t> buffer, Deadline deadline) {
  for (;;) {
    auto ready = waitReady(fd_, POLLIN, deadline);
    if (!ready) return Error("read udp " + localText(fd_) + ": " + ready.error().message());
    if (!*ready) return Error("read udp " + localText(fd_) + ": i/o timeout");
    // Reset on each pass because recvfrom reads sourceLength as the room available and overwrites
    // it with the size it stored.
    sockaddr_storage source{};
    socklen_t sourceLength = sizeof source;
    ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (n >= 0) {
      Datagram datagram;
      datagram.size = static_cast<size_t>(n);
      char host[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = "";
      char port[8] = "";
      // If the sender cannot be put into text, the datagram is still returned, with its source
      // fields left as they were initialised.
      if (getnameinfo(reinterpret_cast<const sockaddr*>(&source), sourceLength, host, sizeof host,
                      port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        datagram.sourceIp = host;
        datagram.sourcePort = static_cast<uint16_t>(std::atoi(port));
      }
      return datagram;
    }
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return Error("read udp " + localText(fd_) + ": " + errnoText(errno), errno);
    }
  }
}

// Reads the port back from the system, which is how to learn the one it chose when udpOpen bound
// to port 0. It is stored in network byte order: without ntohs, port 53 would read as 13568 on a
// little-endian machine. A result of 0 means failure or another address family.
uint16_t UdpSocket::localPort() const {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  if (local.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
  }
  if (local.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
  }
  return 0;
}

// Tries the addresses in the order getaddrinfo gives them and returns the first socket that
// connects. Connecting a datagram socket sends nothing: it fixes the peer and picks the local
// address, so success does not show that anyone is listening.
Result<UdpSocket> udpDial(std::string_view address) {
  auto hostPort = splitHostPort(address, "dial udp");
  if (!hostPort) return hostPort.error();
  auto found = lookup(hostPort->first, hostPort->second, AF_UNSPEC);
  if (!found) return Error("dial udp: " + found.error().message());

  // Replaced by each failed attempt, so the caller sees the error of the last address tried.
  Error last("dial udp " + std::string(address) + ": no suitable address found");
  for (addrinfo* a = found->first; a != nullptr; a = a->ai_next) {
    // A new socket for each address; when an attempt fails, its destructor closes the descriptor
    // as the loop continues.
    UdpSocket socket;
    socket.fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (socket.fd_ < 0) {
      last = Error("dial udp " + std::string(address) + ": socket: " + errnoText(errno));
      continue;
    }
    if (::connect(socket.fd_, a->ai_addr, a->ai_addrlen) != 0) {
      sockaddr_storage remote{};
      std::memcpy(&remote, a->ai_addr, a->ai_addrlen);
      last = Error("dial udp " + addressText(remote) + ": connect: " + errnoText(errno));
      continue;
    }
    return socket;
  }
  return last;
}

namespace {

// An IPv4 datagram socket bound to every local address and the port; `prepare` sets options
// before binding and returns the name of the call that failed, or nothing.
template <class Prepare>
Result<int> bindIPv4(uint16_t port, Prepare prepare) {
  std::string op = "listen udp 0.0.0.0:" + std::to_string(port) + ": ";
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error(op + "socket: " + errnoText(errno), errno);
  // `prepare` must return straight after the failing call, since errno is read below for the
  // error. A failure here also skips the bind.
  const char* failed = prepare(fd);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  if (failed == nullptr &&
      ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    failed = "bind";
  }
  if (failed != nullptr) {
    // Saved first, because close may change errno.
    int code = errno;
    close(fd);
    return Error(op + failed + ": " + errnoText(code), code);
  }
  // The bare descriptor now belongs to the caller, which has to put it into a UdpSocket to have it
  // closed.
  return fd;
}

}  // namespace

Result<UdpSocket> udpOpen(Broadcast broadcast) {
  // Port 0 lets the system pick a free port.
  auto fd = bindIPv4(0, [broadcast](int fd) -> const char* {
    int on = 1;
    // Without SO_BROADCAST, the system refuses to send to a broadcast address.
    if (broadcast == Broadcast::On &&
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
      return "setsockopt";
    }
    return nullptr;
  });
  if (!fd) return fd.error();
  UdpSocket socket;
  socket.fd_ = *fd;
  return socket;
}

Result<UdpSocket> udpListen(uint16_t port) {
  auto fd = bindIPv4(port, [](int fd) -> const char* {
    int on = 1;
    // Set before the bind, because that is when the system checks the port for conflicts.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return "setsockopt";
    // Port reuse lets a second listener share the port; where the system refuses it, address
    // reuse alone still serves.
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    return nullptr;
  });
  if (!fd) return fd.error();
  UdpSocket socket;
  socket.fd_ = *fd;
  return socket;
}

}  // namespace zoze
