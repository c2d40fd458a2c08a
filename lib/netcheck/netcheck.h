#pragma once
// The connectivity checker: five probes run one after the other, each with its own limits, and
// each reporting success or the reason it failed.

#include <string>

#include "base/error.h"

namespace zoze {

/// Where the probes go.
struct ProbeEndpoints {
  /// A captive-portal detection page, plain HTTP.
  std::string portalUrl;
  /// The exact document that page serves when no portal intercepts.
  std::string portalDocument;
  /// The root page of a large web site, plain HTTP.
  std::string webUrl;
  /// The IPv4 address of a public recursive resolver.
  std::string resolver;
};

/// The outcome of each probe: empty on success.
struct ProbeOutcomes {
  Error portal;
  Error web;
  Error resolver;
  Error rootIPv4;
  Error rootIPv6;
};

/// GET of the page with a 2-second limit, redirects followed; succeeds when the final body is
/// exactly `document`, else fails with the client's error or "captive portal intercepted the
/// page".
Error probeCaptivePortal(const std::string& url, const std::string& document);

/// GET of the page with a 2-second limit, redirects followed; succeeds when the final answer has
/// status 302 and an empty body, else fails with the client's error or "unexpected answer: TEXT".
Error probeWeb(const std::string& url);

/// Runs the five probes in order, each waiting for its own outcome: the captive-portal page, the
/// web page, the root NS query to the resolver, to the IPv4 address of a root server picked at
/// random and to the IPv6 address of another random pick (probeDns).
ProbeOutcomes runFullCheck(const ProbeEndpoints& endpoints);

}  // namespace zoze
