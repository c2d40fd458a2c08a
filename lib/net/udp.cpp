#include "net/udp.h"

#include "net/resolve.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/text.h"

namespace zoze {
namespace {

// The address of a socket end as "ip:port", IPv6 in brackets with its zone.
std::string addressText(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = "";
  char port[8] = "";
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                  port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  return joinHostPort(host, port);
}

// Waits until the socket is ready for `events` or the deadline passes; false at the deadline.
Result<bool> waitReady(int fd, short events, Deadline deadline) {
  for (;;) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return Error(errnoText(errno));
  }
}

}  // namespace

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

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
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

Result<UdpSocket> udpDial(std::string_view address) {
  // Split "host:port" at the last colon; a bracketed host may itself hold colons.
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return Error("dial udp " + std::string(address) + ": missing port in address");
  }
  std::string host(address.substr(0, colon));
  std::string port(address.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find_first_of("[]:") != std::string::npos) {
    return Error("dial udp " + std::string(address) + ": address " + std::string(address) +
                 ": too many colons in address");
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    return Error("dial udp: lookup " + host + ": " + lookupErrorText(rc, errno));
  }

  Error last("dial udp " + std::string(address) + ": no suitable address found");
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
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
    freeaddrinfo(found);
    return socket;
  }
  freeaddrinfo(found);
  return last;
}

}  // namespace zoze
