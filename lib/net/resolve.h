#pragma once
// Host name lookup through the system's resolver (hosts file, DNS, as nsswitch says).

#include <string>

#include "base/error.h"

namespace zoze {

/// Where the first address of a lookup came from.
enum class AddressSource { Literal, HostsFile, Resolver };

struct HostAddress {
  /// The address as text ("127.0.0.1", "::1").
  std::string text;
  bool ipv4 = false;
  AddressSource source = AddressSource::Resolver;
};

/// The text of a getaddrinfo failure as the program prints it: "no such host" for a name that
/// does not exist, else the resolver's text with a lower-case first letter.
std::string lookupErrorText(int gaiCode, int errnoValue);

/// The first address the system's resolver gives for `host`, and whether it was a literal
/// address, an entry of /etc/hosts or a resolver answer. Fails with "lookup HOST: no such host"
/// and the like.
Result<HostAddress> lookupFirstAddress(const std::string& host);

}  // namespace zoze
