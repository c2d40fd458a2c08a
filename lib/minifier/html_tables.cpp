// The HTML minifier's tables: how elements render and nest, default attribute values, optional
// end tags, standards-mode doctypes and the character references that read the same as text.
#include "minifier/html_tables.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "base/text.h"
#include "minifier/chars.h"

namespace zoze::minify::html {

namespace {

bool inList(std::string_view name, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// Elements of the document head: not rendered, so in the head whitespace around them goes.
bool isMetadata(std::string_view n) {
  return inList(n, {"base", "basefont", "bgsound", "link", "meta", "noscript", "script", "style",
                    "template", "title"});
}

bool isBooleanAttr(std::string_view n) {
  return inList(n,
                {"allowfullscreen", "async",           "autofocus", "autoplay",  "checked",
                 "compact",         "controls",        "declare",   "default",   "defaultchecked",
                 "defaultmuted",    "defaultselected", "defer",     "disabled",  "formnovalidate",
                 "hidden",          "inert",           "ismap",     "itemscope", "loop",
                 "multiple",        "muted",           "nohref",    "nomodule",  "noresize",
                 "noshade",         "novalidate",      "nowrap",    "open",      "playsinline",
                 "readonly",        "required",        "reversed",  "selected"});
}

namespace {

struct DefaultValue {
  std::string_view element;  // empty for any element
  std::string_view attr;
  std::string_view value;
};

// Attribute values that equal what the element does without the attribute.
constexpr DefaultValue kDefaultValues[] = {
    {"script", "type", "text/javascript"},
    {"script", "type", "application/javascript"},
    {"style", "type", "text/css"},
    {"link", "type", "text/css"},
    {"style", "media", "all"},
    {"link", "media", "all"},
    {"form", "method", "get"},
    {"form", "autocomplete", "on"},
    {"form", "enctype", "application/x-www-form-urlencoded"},
    {"input", "type", "text"},
    {"button", "type", "submit"},
    {"area", "shape", "rect"},
    {"td", "colspan", "1"},
    {"td", "rowspan", "1"},
    {"th", "colspan", "1"},
    {"th", "rowspan", "1"},
    {"th", "scope", "auto"},
    {"img", "decoding", "auto"},
    {"img", "loading", "eager"},
    {"iframe", "loading", "eager"},
    {"img", "fetchpriority", "auto"},
    {"track", "kind", "subtitles"},
    {"textarea", "wrap", "soft"},
    {"canvas", "width", "300"},
    {"canvas", "height", "150"},
    {"ol", "start", "1"},
};

}  // namespace

bool isDefaultValue(std::string_view element, std::string_view attr, std::string_view value) {
  std::string_view v = trimHtmlSpace(value);
  for (const DefaultValue& d : kDefaultValues) {
    if (d.element == element && d.attr == attr && equalFold(v, d.value)) return true;
  }
  return false;
}

// Start tags after which the end tag of an element may be left out.
bool endOmittedBefore(std::string_view open, std::string_view next) {
  if (open == "p") {
    return inList(
        next,
        {"address",  "article",    "aside",  "blockquote", "details", "dialog",  "div",   "dl",
         "fieldset", "figcaption", "figure", "footer",     "form",    "h1",      "h2",    "h3",
         "h4",       "h5",         "h6",     "header",     "hgroup",  "hr",      "main",  "menu",
         "nav",      "ol",         "p",      "pre",        "search",  "section", "table", "ul"});
  }
  if (open == "li") return next == "li";
  if (open == "dt" || open == "dd") return next == "dt" || next == "dd";
  if (open == "option") return next == "option" || next == "optgroup" || next == "hr";
  if (open == "optgroup") return next == "optgroup" || next == "hr";
  if (open == "tr") return next == "tr";
  if (open == "td" || open == "th") return next == "td" || next == "th";
  if (open == "thead" || open == "tbody") return next == "tbody" || next == "tfoot";
  if (open == "rt" || open == "rp") return next == "rt" || next == "rp";
  if (open == "caption") return true;
  if (open == "colgroup") return next != "col";
  return false;
}

// End tags (of the parent) before which the end tag of an element may be left out.
bool endOmittedBeforeEnd(std::string_view open, std::string_view parentEnd) {
  if (open == "p") {
    return !inList(parentEnd, {"a", "audio", "del", "ins", "map", "noscript", "video"}) &&
           parentEnd.find('-') == std::string_view::npos;
  }
  return inList(open, {"li", "dd", "option", "optgroup", "tr", "td", "th", "tbody", "tfoot", "rt",
                       "rp", "caption", "colgroup"});
}

bool isOptionalEnd(std::string_view n) {
  return inList(n, {"p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "thead", "tbody",
                    "tfoot", "rt", "rp", "caption", "colgroup"});
}

// True for a doctype that puts browsers in standards mode, which the HTML5 doctype does as well:
// "html" with no identifiers, or with one of the strict public identifiers. Doctypes that select
// a quirks mode are kept as they are.
bool standardsDoctype(std::string_view d) {
  std::string low = asciiLower(d);
  if (low == "<!doctype html>") return true;
  if (low.rfind("<!doctype html ", 0) != 0) return false;
  std::string_view rest = std::string_view(low).substr(15);
  if (rest == "system \"about:legacy-compat\">" || rest == "system 'about:legacy-compat'>") {
    return true;
  }
  if (rest.rfind("public ", 0) != 0) return false;
  rest.remove_prefix(7);
  if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) return false;
  size_t close = rest.find(rest[0], 1);
  if (close == std::string_view::npos) return false;
  std::string_view id = rest.substr(1, close - 1);
  return id == "-//w3c//dtd xhtml 1.1//en" || id == "-//w3c//dtd xhtml 1.0 strict//en" ||
         id == "-//w3c//dtd html 4.01//en" || id == "-//w3c//dtd html 4.0//en";
}

namespace {

struct NamedRef {
  std::string_view name;
  char value;
};

// Character references for printable ASCII characters, which read the same in any encoding.
constexpr NamedRef kAsciiRefs[] = {
    {"amp", '&'},    {"gt", '>'},     {"quot", '"'},  {"apos", '\''},  {"num", '#'},
    {"lpar", '('},   {"rpar", ')'},   {"ast", '*'},   {"sol", '/'},    {"colon", ':'},
    {"semi", ';'},   {"equals", '='}, {"quest", '?'}, {"excl", '!'},   {"commat", '@'},
    {"lsqb", '['},   {"rsqb", ']'},   {"lcub", '{'},  {"rcub", '}'},   {"verbar", '|'},
    {"percnt", '%'}, {"plus", '+'},   {"comma", ','}, {"period", '.'}, {"dollar", '$'},
    {"lowbar", '_'}, {"grave", '`'},  {"lt", '<'},
};

}  // namespace

// The printable ASCII character that the reference at the start of `s` (at its "&") stands for,
// with the reference's length; -1 for anything else. Only references closed by ";" count.
int decodeRef(std::string_view s, size_t& len) {
  if (s.size() < 3 || s[0] != '&') return -1;
  size_t semi = s.find(';');
  if (semi == std::string_view::npos || semi > 12) return -1;
  std::string_view body = s.substr(1, semi - 1);
  len = semi + 1;
  long v = -1;
  if (!body.empty() && body[0] == '#') {
    bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return -1;
    v = 0;
    for (char ch : digits) {
      int d;
      if (ch >= '0' && ch <= '9') {
        d = ch - '0';
      } else if (hex && ch >= 'a' && ch <= 'f') {
        d = ch - 'a' + 10;
      } else if (hex && ch >= 'A' && ch <= 'F') {
        d = ch - 'A' + 10;
      } else {
        return -1;
      }
      v = v * (hex ? 16 : 10) + d;
      if (v > 0x10FFFF) return -1;
    }
  } else {
    for (const NamedRef& r : kAsciiRefs) {
      if (r.name == body) v = static_cast<unsigned char>(r.value);
    }
  }
  // Letters, digits, "#" and ";" could join what precedes them into a new reference.
  if (v < 0x21 || v > 0x7E || isAsciiAlnum(static_cast<int>(v)) || v == '#' || v == ';') return -1;
  return static_cast<int>(v);
}

// Replaces character references by their characters where the character reads the same in
// place: never "<", and "&" only where what follows cannot make it a reference again.
std::string decodeRefs(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    int c = s[i] == '&' ? decodeRef(s.substr(i), len) : -1;
    if (c < 0 || c == '<' ||
        (c == '&' && i + len < s.size() &&
         (isAsciiAlnum(static_cast<unsigned char>(s[i + len])) || s[i + len] == '#'))) {
      r.push_back(s[i++]);
      continue;
    }
    r.push_back(static_cast<char>(c));
    i += len;
  }
  return r;
}

}  // namespace zoze::minify::html
