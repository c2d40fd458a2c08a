#pragma once
// The URL validator the web commands accept their URLs with.

#include <optional>
#include <string>
#include <string_view>

namespace zoze {

/// True when `text` is an acceptable URL:
/// - not empty, at most 2082 code points, at least 4 bytes, not beginning with ".";
/// - it parses as a generic URL (with "http://" put in front when it holds ":" but not "://"):
///   no control characters, a numeric port, valid percent escapes, a host without characters
///   that hosts never hold; the parsed host does not begin with "."; a URL without a host has an
///   empty path or one that holds a "." (so "localhost" fails, "localhost:8080" passes);
/// - the text as a whole is an optional scheme (ftp, tcp, udp, ws, wss, http, https) with "://",
///   optional user information ending in "@", a host (a dotted IPv4 address, an IPv6 address in
///   brackets, or dot-separated labels of letters, digits, "_" and inner "-", where letters are
///   ASCII letters and U+00A1..U+FFFF), an optional trailing ".", an optional port of 1 to 5
///   digits, and an optional rest that begins with "/", "?" or "#" and holds no white space.
bool isURL(std::string_view text);

/// The path of `text` read as a generic URL (the parse isURL begins with: no control characters,
/// valid percent escapes, a numeric port, a host of host characters), without query and
/// fragment, with its percent escapes decoded; nothing when the text does not parse as a URL.
std::optional<std::string> urlPath(std::string_view text);

/// The reference resolved against the absolute URL `base` as RFC 3986 section 5.2 lays down:
/// "../x.css" on http://h/a/b/page gives http://h/a/x.css, "//cdn/x.js" takes the base's scheme,
/// "?q" and "#f" the base's path. A reference with the base's own scheme and no authority
/// ("http:g") is relative, as in browsers (the non-strict reading of section 5.2.2). The scheme
/// comes back in lower case; nothing else is normalised or encoded. Nothing when the base has no
/// scheme.
std::optional<std::string> resolveReference(std::string_view base, std::string_view reference);

/// The text with its percent escapes ("%" and two hex digits) decoded; nothing when a "%" is not
/// followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace zoze
