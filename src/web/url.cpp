/*
 * Turns addresses as typed into full URLs and finds out which HTTP protocol a site answers with.
 * webProto checks the address and prints the outcome of HTTP2Status, which has sanitizeURL look up
 * the host and build an https URL, tries HTTP/2 on it and falls back to an ordinary request. The
 * other functions are plain text and table helpers, and nothing here keeps state between calls.
 */
#include "web/url.h"

#include <algorithm>

#include "format/print.h"
#include "net/resolve.h"
#include "url/url.h"

namespace zoze {
namespace {

// True when `text` begins with `prefix`, ASCII letter case ignored; a shorter text never does.
bool hasPrefixFold(const std::string& text, std::string_view prefix) {
  // Only text is folded, so prefix must be given in lower case; the length check keeps text[i] in
  // range.
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string getCanonicalURL(const std::string& url) {
  if (hasPrefixFold(url, "http://") || hasPrefixFold(url, "https://")) return url;
  return "http://" + url;
}

std::pair<std::string, std::string> getAllHTTPProtocols(const std::string& url) {
  if (hasPrefixFold(url, "https://")) return {"http://" + url.substr(8), url};
  if (hasPrefixFold(url, "http://")) return {url, "https://" + url.substr(7)};
  return {"http://" + url, "https://" + url};
}

std::string getValidURL(const std::string& base, const std::string& reference) {
  if (isURL(reference)) return reference;
  // Plain concatenation: no slash is added and no ".." is resolved.
  std::string joined = base + reference;
  if (isURL(joined)) return joined;
  return "invalid";
}

Result<std::string> sanitizeURL(const std::string& url) {
  std::string host = url;
  if (!host.empty() && host.back() == '/') host.pop_back();
  if (host.starts_with("http://")) {
    host = host.substr(7);
  } else if (host.starts_with("https://")) {
    host = host.substr(8);
  }
  std::string candidate = "https://" + host;
  auto address = lookupFirstAddress(host);
  if (!address) return address.error();
  // The system resolver answers a literal IPv4 address and an IPv4 entry of the hosts file in
  // the IPv4-mapped IPv6 form, which the probe URL marks with the explicit default port.
  if (address->ipv4 && address->source != AddressSource::Resolver) candidate += ":443";
  return candidate;
}

HTTP2Answer HTTP2Status(const std::string& url) {
  auto probeURL = sanitizeURL(url);
  // The lookup comes first, so its error is reported even for a text that isURL would refuse.
  if (!probeURL) return {false, std::nullopt, probeURL.error()};
  if (!isURL(url)) return {false, std::nullopt, Error("invalid url")};
  http::Reply reply = http::probeHTTP2(*probeURL);
  // The first field is true only here, when the HTTP/2 probe itself got a response.
  if (!reply.error && reply.response) return {true, std::move(reply.response), Error()};
  http::Client client;
  http::Request request;
  request.url = *probeURL;
  request.body = http::Body::Skip;
  reply = client.send(request);
  if (reply.error) return {false, std::nullopt, reply.error};
  return {false, std::move(reply.response), Error()};
}

void webProto(const std::string& url) {
  if (!isURL(url)) return;
  HTTP2Answer answer = HTTP2Status(url);
  if (answer.error) {
    println(answer.error.message());
    return;
  }
  println(answer.response->protocol);
}

Rows sort2DArray(const Rows& rows) {
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const auto& row : rows) keys.push_back(row[0]);
  // Byte order puts upper-case ASCII letters before lower-case ones: "b", "B", "a" becomes "B",
  // "a", "b".
  std::sort(keys.begin(), keys.end());
  Rows sorted;
  sorted.reserve(keys.size());
  for (const auto& key : keys) sorted.push_back({key, get2DArrayVal(rows, key)});
  return sorted;
}

std::string get2DArrayVal(const Rows& rows, const std::string& key) {
  for (const auto& row : rows) {
    // The first match wins; each row needs at least two cells.
    if (row[0] == key) return row[1];
  }
  return "";
}

}  // namespace zoze
