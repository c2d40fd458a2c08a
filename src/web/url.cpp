#include "web/url.h"

#include <algorithm>

#include "format/print.h"
#include "net/resolve.h"
#include "uri/uri.h"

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

// White space and control characters that a browser strips from both ends of a URL attribute.
constexpr std::string_view kBlanks = std::string_view(
    " \t\n\r\f\v\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\x10\x11\x12\x13"
    "\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\0",
    33);

// An attribute value with its character references decoded: the named ones that URLs meet
// (&amp; &quot; &apos; &lt; &gt;) and numeric ones of ASCII characters; anything else stays.
std::string decodeCharacterReferences(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    std::string_view rest = text.substr(i);
    bool done = false;
    for (const auto& [name, c] : kNamed) {
      if (rest.starts_with(name)) {
        out += c;
        i += name.size() - 1;
        done = true;
        break;
      }
    }
    if (!done && rest.starts_with("&#")) {
      bool hex = rest.size() > 2 && (rest[2] == 'x' || rest[2] == 'X');
      size_t j = hex ? 3 : 2;
      unsigned value = 0;
      size_t digits = 0;
      for (; j < rest.size() && digits < 6; ++j, ++digits) {
        char d = rest[j];
        int v = d >= '0' && d <= '9'                            ? d - '0'
                : hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f' ? (d | 0x20) - 'a' + 10
                                                                : -1;
        if (v < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(v);
      }
      if (digits > 0 && j < rest.size() && rest[j] == ';' && value > 0 && value < 0x80) {
        out += static_cast<char>(value);
        i += j;
        done = true;
      }
    }
    if (!done) out += '&';
  }
  return out;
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
  // The attribute's text as a browser reads it: character references decoded, blanks and
  // control characters around it dropped, tabs and line ends inside removed, "\" read as "/".
  std::string text = decodeCharacterReferences(reference);
  size_t first = text.find_first_not_of(kBlanks);
  text = first == std::string::npos
             ? ""
             : text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
  std::string cleaned;
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    cleaned += c == '\\' ? '/' : c;
  }
  auto resolved = resolveReference(base, cleaned);
  if (!resolved || !(hasPrefixFold(*resolved, "http://") || hasPrefixFold(*resolved, "https://"))) {
    return "invalid";  // data:, javascript:, mailto: and the like are no request
  }
  std::string url = resolved->substr(0, resolved->find('#'));  // never sent to the server
  size_t hostStart = url.find("://") + 3;
  size_t hostEnd = url.find_first_of("/?", hostStart);
  if (hostEnd == std::string::npos) hostEnd = url.size();
  std::string_view authority = std::string_view(url).substr(hostStart, hostEnd - hostStart);
  size_t at = authority.rfind('@');
  std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (hostPort.empty() || hostPort.front() == ':') return "invalid";
  std::string out = url.substr(0, hostEnd);
  if (hostEnd == url.size() || url[hostEnd] == '?') out += '/';
  // What may not stand in a request line is percent-encoded, as browsers send it.
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : std::string_view(url).substr(hostEnd)) {
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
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
