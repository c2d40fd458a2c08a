#pragma once
// URL operations the web commands share, the two-column row lists, and the protocol probe.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "http/http.h"

namespace zoze {

/// A row list: rows of two texts, key and value.
using Rows = std::vector<std::vector<std::string>>;

/// The URL with "http://" put in front unless it begins with "http://" or "https://" (letter
/// case ignored).
std::string getCanonicalURL(const std::string& url);

/// The plain-HTTP form and the HTTPS form of the URL (letter case of the scheme ignored).
std::pair<std::string, std::string> getAllHTTPProtocols(const std::string& url);

/// A page reference made absolute as a browser does it: character references decoded, blanks
/// around it dropped, then resolved against `base` (the page's final URL, or its <base href>)
/// by RFC 3986; the fragment is dropped, an empty path becomes "/", and bytes that may not stand
/// in a request line (blanks, controls, non-ASCII, quotes, < > `) are percent-encoded. "invalid"
/// for what is no http or https URL with a host (data:, javascript:, mailto:, ...).
std::string getValidURL(const std::string& base, const std::string& reference);

/// The probe URL "https://HOST" (with ":443" when the host's first address is an IPv4 address
/// given literally or by the hosts file), or the lookup error.
Result<std::string> sanitizeURL(const std::string& url);

/// Whether the site answers over HTTP/2: the flag, the response (absent on failure) and the error.
struct HTTP2Answer {
  bool http2 = false;
  std::optional<http::Response> response;
  Error error;
};
/// Tries an HTTP/2-only GET of the probe URL, and on failure a GET with the default client.
HTTP2Answer HTTP2Status(const std::string& url);

/// `web protocol`: prints the protocol of the site's answer ("HTTP/2.0", "HTTP/1.1"), or the
/// error; nothing for a URL the validator rejects.
void webProto(const std::string& url);

/// The rows sorted by key in byte order, each with the value of the first row with that key.
Rows sort2DArray(const Rows& rows);

/// The value of the first row whose key is `key`, or the empty text.
std::string get2DArrayVal(const Rows& rows, const std::string& key);

}  // namespace zoze
