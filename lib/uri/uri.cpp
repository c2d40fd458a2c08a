#include "uri/uri.h"

#include <arpa/inet.h>
#include <re2/re2.h>

#include <string>

#include "format/utf8.h"

namespace zoze {
namespace {

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Percent escapes are "%" and two hex digits.
bool validEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

// ASCII bytes a host may hold besides letters and digits; bytes from 0x80 on pass.
bool hostByte(char c) {
  constexpr std::string_view kMarks = "-._~!$&'()*+,;=:[]<>\"%";
  return static_cast<unsigned char>(c) >= 0x80 || isAlnum(c) ||
         kMarks.find(c) != std::string_view::npos;
}

// Bytes user information may hold besides letters and digits.
bool userinfoByte(char c) {
  constexpr std::string_view kMarks = "-._:~!$&'()*+,;=%@";
  return static_cast<unsigned char>(c) >= 0x80 || isAlnum(c) ||
         kMarks.find(c) != std::string_view::npos;
}

struct Parsed {
  std::string host;
  std::string path;
};

// A generic URL parse: scheme, authority (user information, host, port), path. False when the
// text cannot be a URL.
bool parseGeneric(std::string_view text, Parsed& out) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  std::string_view rest = text;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (!validEscapes(rest.substr(hash + 1))) return false;
    rest = rest.substr(0, hash);
  }
  // The scheme: a letter, then letters, digits, "+", "-", "." up to ":".
  std::string_view scheme;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return false;  // missing protocol scheme
      scheme = rest.substr(0, i);
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  if (!scheme.empty() && !rest.starts_with("/")) return true;  // opaque: "mailto:x"
  if (scheme.empty()) {
    // A colon in the first segment of a relative reference would read as a scheme.
    size_t colon = rest.find(':');
    if (colon != std::string_view::npos && colon < rest.find('/')) return false;
  }
  if ((!scheme.empty() || rest.starts_with("//")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? "" : authority.substr(slash);
    authority = authority.substr(0, slash);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      for (char c : authority.substr(0, at)) {
        if (!userinfoByte(c)) return false;
      }
      authority = authority.substr(at + 1);
    }
    std::string_view port;
    std::string_view host = authority;
    if (authority.starts_with("[")) {
      size_t close = authority.find(']');
      if (close == std::string_view::npos) return false;
      std::string inner(authority.substr(1, close - 1));
      inner = inner.substr(0, inner.find('%'));
      unsigned char address[16];
      if (inet_pton(AF_INET6, inner.c_str(), address) != 1) return false;
      std::string_view after = authority.substr(close + 1);
      if (!after.empty() && after.front() != ':') return false;
      port = after;
    } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
      port = authority.substr(colon);
      host = authority.substr(0, colon);
    }
    for (char c : port.substr(port.empty() ? 0 : 1)) {
      if (c < '0' || c > '9') return false;
    }
    for (char c : host) {
      if (!hostByte(c)) return false;
    }
    if (!validEscapes(host)) return false;
    out.host = std::string(authority.substr(0, authority.size() - port.size()));
  }
  if (!validEscapes(rest)) return false;
  out.path = std::string(rest);
  return true;
}

const RE2& grammar() {
  static const RE2 re(
      R"(^(?:(?:ftp|tcp|udp|wss?|https?)://)?)"
      R"((?:[^\s/?#@]+@)?)"
      R"((?:(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d))"
      R"(|\[[0-9A-Fa-f:.]+(?:%[0-9A-Za-z._~-]+)?\])"
      R"(|[a-zA-Z0-9_\x{00A1}-\x{FFFF}](?:[a-zA-Z0-9_\x{00A1}-\x{FFFF}-]*[a-zA-Z0-9_\x{00A1}-\x{FFFF}])?)"
      R"((?:\.[a-zA-Z0-9_\x{00A1}-\x{FFFF}](?:[a-zA-Z0-9_\x{00A1}-\x{FFFF}-]*[a-zA-Z0-9_\x{00A1}-\x{FFFF}])?)*))"
      R"(\.?(?::\d{1,5})?(?:[/?#]\S*)?$)");
  return re;
}

size_t codePoints(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    char32_t cp;
    size_t n = decodeUtf8(text, i, cp);
    i += n == 0 ? 1 : n;
  }
  return count;
}

}  // namespace

bool isURL(std::string_view text) {
  if (text.empty() || text.size() < 4 || text.front() == '.') return false;
  if (text.size() > 2082 && codePoints(text) > 2082) return false;
  std::string parseText(text);
  if (text.find(':') != std::string_view::npos && text.find("://") == std::string_view::npos) {
    parseText = "http://" + parseText;
  }
  Parsed parsed;
  if (!parseGeneric(parseText, parsed)) return false;
  if (parsed.host.starts_with(".")) return false;
  if (parsed.host.empty() && !parsed.path.empty() && parsed.path.find('.') == std::string::npos) {
    return false;
  }
  return RE2::FullMatch(text, grammar());
}

std::optional<std::string> urlPath(std::string_view text) {
  Parsed parsed;
  if (!parseGeneric(text, parsed)) return std::nullopt;
  return percentDecode(parsed.path);
}

std::optional<std::string> percentDecode(std::string_view text) {
  auto hexValue = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
    decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    i += 2;
  }
  return decoded;
}

}  // namespace zoze
