/*
 * Resolves a host name with getaddrinfo to one address in text form, and afterwards works out
 * where it came from: first by testing whether the given host is itself a numeric address, then by
 * scanning /etc/hosts for the same pair. The wording of lookup failures is a function of its own,
 * which the datagram sockets in udp.cpp use as well.
 */
#include "net/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "uri/idna.h"

namespace zoze {
namespace {

// True when /etc/hosts maps `host` to `address`.
bool inHostsFile(const std::string& host, const std::string& address) {
  std::ifstream hosts("/etc/hosts");
  std::string line;
  while (std::getline(hosts, line)) {
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string ip, name;
    if (!(fields >> ip) || ip != address) continue;
    while (fields >> name) {
      if (equalFold(name, host)) return true;
    }
  }
  return false;
}

}  // namespace

std::string lookupErrorText(int gaiCode, int errnoValue) {
  if (gaiCode == EAI_NONAME || gaiCode == EAI_NODATA || gaiCode == EAI_ADDRFAMILY) {
    return "no such host";
  }
  // EAI_SYSTEM puts the cause in errno, so the caller has to pass errno as getaddrinfo left it.
  if (gaiCode == EAI_SYSTEM) return errnoText(errnoValue);
  return lowerFirst(gai_strerror(gaiCode));
}

Result<HostAddress> lookupFirstAddress(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // An international name is looked up in its ASCII form, whatever the locale says.
  auto ascii = asciiHost(host);
  if (!ascii) return Error("lookup " + host + ": " + ascii.error().message());
  addrinfo* found = nullptr;
  int rc = getaddrinfo(ascii->c_str(), nullptr, &hints, &found);
  if (rc != 0) return Error("lookup " + host + ": " + lookupErrorText(rc, errno));
  HostAddress first;
  char text[INET6_ADDRSTRLEN] = "";
  if (found->ai_family == AF_INET) {
    first.ipv4 = true;
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text,
              sizeof text);
  } else {
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr, text,
              sizeof text);
  }
  freeaddrinfo(found);
  first.text = text;
  // Scratch space for inet_pton, whose result is not used; 16 bytes hold an IPv6 address, the
  // larger of the two.
  unsigned char probe[16];
  if (inet_pton(AF_INET, host.c_str(), probe) == 1 ||
      inet_pton(AF_INET6, host.c_str(), probe) == 1) {
    first.source = AddressSource::Literal;
  } else if (inHostsFile(*ascii, first.text)) {
    first.source = AddressSource::HostsFile;
  }
  return first;
}

}  // namespace zoze
