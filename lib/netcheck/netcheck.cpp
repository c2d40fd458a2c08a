/*
 * Runs the connectivity probes in sequence and gathers their outcomes. The HTTP probes create a
 * client each and judge the final reply, while the DNS ones are handed an address. A failed probe
 * does not stop the ones after it.
 */
#include "netcheck/netcheck.h"

#include <chrono>

#include "http/http.h"
#include "netcheck/dns.h"

namespace zoze {
namespace {

constexpr std::chrono::milliseconds kHttpTimeLimit{2000};

// A root server picked at random from the hints.
const RootServer& randomRootServer() {
  // The remainder is 0 to 12, always a valid index; an ID of 30 picks entry 4.
  return kRootServers[randomMessageId() % kRootServers.size()];
}

}  // namespace

Error probeCaptivePortal(const std::string& url, const std::string& document) {
  http::Client client(kHttpTimeLimit);
  std::string body;
  http::Reply reply = client.get(url, body);
  // The error is tested before the body, so a failed request is not reported as an intercepted
  // page.
  if (reply.error) return reply.error;
  if (body != document) return Error("captive portal intercepted the page");
  return Error();
}

Error probeWeb(const std::string& url) {
  http::Client client(kHttpTimeLimit);
  std::string body;
  http::Reply reply = client.get(url, body);
  if (reply.error) return reply.error;
  if (reply.response->status != 302 || !body.empty()) {
    return Error("unexpected answer: " + reply.response->statusText);
  }
  return Error();
}

ProbeOutcomes runFullCheck(const ProbeEndpoints& endpoints) {
  ProbeOutcomes outcomes;
  outcomes.portal = probeCaptivePortal(endpoints.portalUrl, endpoints.portalDocument);
  outcomes.web = probeWeb(endpoints.webUrl);
  outcomes.resolver = probeDns(endpoints.resolver);
  outcomes.rootIPv4 = probeDns(randomRootServer().ipv4);
  outcomes.rootIPv6 = probeDns(randomRootServer().ipv6);
  return outcomes;
}

}  // namespace zoze
