// Reference resolution (RFC 3986 section 5.2).

#include <string>

#include "uri/uri.h"

namespace zoze {
namespace {

// The five components of RFC 3986 appendix B; a component that is absent is not defined, which
// differs from one that is empty ("http://a?" has an empty query, "http://a" none).
struct Components {
  std::optional<std::string_view> scheme, authority, query, fragment;
  std::string_view path;
};

bool isSchemeChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

Components split(std::string_view text) {
  Components c;
  if (size_t hash = text.find('#'); hash != std::string_view::npos) {
    c.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  if (size_t q = text.find('?'); q != std::string_view::npos) {
    c.query = text.substr(q + 1);
    text = text.substr(0, q);
  }
  size_t colon = text.find(':');
  if (colon != std::string_view::npos && colon > 0 && colon < text.find('/')) {
    bool scheme = true;
    for (size_t i = 0; i < colon && scheme; ++i) scheme = isSchemeChar(text[i], i == 0);
    if (scheme) {
      c.scheme = text.substr(0, colon);
      text = text.substr(colon + 1);
    }
  }
  if (text.starts_with("//")) {
    size_t end = text.find('/', 2);
    if (end == std::string_view::npos) end = text.size();
    c.authority = text.substr(2, end - 2);
    text = text.substr(end);
  }
  c.path = text;
  return c;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// Section 5.2.4: "." and ".." segments removed from a path.
std::string removeDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      size_t last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t next = in.find('/', 1);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

// Section 5.2.3.
std::string merge(const Components& base, std::string_view reference) {
  std::string merged;
  if (base.authority && base.path.empty()) {
    merged = "/";
  } else if (size_t slash = base.path.rfind('/'); slash != std::string_view::npos) {
    merged = base.path.substr(0, slash + 1);
  }
  merged.append(reference);
  return merged;
}

}  // namespace

std::optional<std::string> resolveReference(std::string_view base, std::string_view reference) {
  Components b = split(base);
  if (!b.scheme) return std::nullopt;
  Components r = split(reference);
  // A reference that names the base's own scheme is read as relative (the non-strict parser),
  // as browsers read "http:img.png" on an http page.
  if (r.scheme && lower(*r.scheme) == lower(*b.scheme) && !r.authority) r.scheme.reset();
  std::string scheme, path;
  std::optional<std::string_view> authority, query;
  if (r.scheme) {
    scheme = lower(*r.scheme);
    authority = r.authority;
    path = removeDotSegments(r.path);
    query = r.query;
  } else {
    scheme = lower(*b.scheme);
    if (r.authority) {
      authority = r.authority;
      path = removeDotSegments(r.path);
      query = r.query;
    } else {
      authority = b.authority;
      if (r.path.empty()) {
        path = std::string(b.path);
        query = r.query ? r.query : b.query;
      } else {
        path = removeDotSegments(r.path.starts_with("/") ? std::string(r.path) : merge(b, r.path));
        query = r.query;
      }
    }
  }
  // Section 5.3.
  std::string out = scheme;
  out += ':';
  if (authority) out.append("//").append(*authority);
  out += path;
  if (query) out.append("?").append(*query);
  if (r.fragment) out.append("#").append(*r.fragment);
  return out;
}

}  // namespace zoze
