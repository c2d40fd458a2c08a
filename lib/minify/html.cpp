// The HTML minifier: a streaming tokenizer after the WHATWG states that matter here (data, tags
// and attributes, comments, the doctype, raw text and RCDATA elements, script data with its
// escapes) that writes each token in its shortest equivalent form. Whitespace is collapsed by
// where it renders: dropped next to block boundaries, kept as one space in inline content, kept
// as it stands in pre and textarea. Embedded style sheets, scripts, SVG and MathML go through the
// minifier registry by their media type.

#include "minify/html.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "minify/stream.h"
#include "minify/minifier.h"

namespace zoze::minify {

namespace {

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool isAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isAlnum(int c) { return isAlpha(c) || (c >= '0' && c <= '9'); }

// HTML's white space, which has no vertical tab.
std::string_view trimSpace(std::string_view s) { return trim(s, " \t\n\f\r"); }

bool inList(std::string_view name, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Elements whose boundaries break the line, so whitespace next to their tags never renders.
bool isBlock(std::string_view n) {
  return inList(n, {"address", "article", "aside", "blockquote", "body", "br", "caption",
                    "center", "col", "colgroup", "dd", "details", "dialog", "dir", "div", "dl",
                    "dt", "fieldset", "figcaption", "figure", "footer", "form", "frame",
                    "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup",
                    "hr", "html", "legend", "li", "listing", "main", "menu", "nav", "ol",
                    "optgroup", "option", "p", "param", "plaintext", "pre", "search", "section",
                    "source", "summary", "table", "tbody", "td", "tfoot", "th", "thead", "title",
                    "tr", "track", "ul", "xmp"});
}

// Inline elements that only wrap text: whitespace on either side of their tags is the same
// whitespace, so one space next to them is enough.
bool isTransparentInline(std::string_view n) {
  return inList(n, {"a", "abbr", "acronym", "b", "bdi", "bdo", "big", "cite", "code", "data",
                    "del", "dfn", "em", "font", "i", "ins", "kbd", "label", "mark", "nobr", "q",
                    "rb", "rp", "rt", "rtc", "ruby", "s", "samp", "small", "span", "strike",
                    "strong", "sub", "sup", "time", "tt", "u", "var"});
}

// Elements of the document head: not rendered, so in the head whitespace around them goes.
bool isMetadata(std::string_view n) {
  return inList(n, {"base", "basefont", "bgsound", "link", "meta", "noscript", "script", "style",
                    "template", "title"});
}

bool isBooleanAttr(std::string_view n) {
  return inList(n, {"allowfullscreen", "async", "autofocus", "autoplay", "checked", "compact",
                    "controls", "declare", "default", "defaultchecked", "defaultmuted",
                    "defaultselected", "defer", "disabled", "formnovalidate", "hidden", "inert",
                    "ismap", "itemscope", "loop", "multiple", "muted", "nohref", "nomodule",
                    "noresize", "noshade", "novalidate", "nowrap", "open", "playsinline",
                    "readonly", "required", "reversed", "selected"});
}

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

bool isDefaultValue(std::string_view element, std::string_view attr, std::string_view value) {
  std::string_view v = trimSpace(value);
  for (const DefaultValue& d : kDefaultValues) {
    if (d.element == element && d.attr == attr && equalFold(v, d.value)) return true;
  }
  return false;
}

// Start tags after which the end tag of an element may be left out.
bool endOmittedBefore(std::string_view open, std::string_view next) {
  if (open == "p") {
    return inList(next, {"address", "article", "aside", "blockquote", "details", "dialog", "div",
                         "dl", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2",
                         "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "main", "menu", "nav",
                         "ol", "p", "pre", "search", "section", "table", "ul"});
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
  return inList(open, {"li", "dd", "option", "optgroup", "tr", "td", "th", "tbody", "tfoot",
                       "rt", "rp", "caption", "colgroup"});
}

bool isOptionalEnd(std::string_view n) {
  return inList(n, {"p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "thead",
                    "tbody", "tfoot", "rt", "rp", "caption", "colgroup"});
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

struct NamedRef {
  std::string_view name;
  char value;
};

// Character references for printable ASCII characters, which read the same in any encoding.
constexpr NamedRef kAsciiRefs[] = {
    {"amp", '&'},    {"gt", '>'},    {"quot", '"'},   {"apos", '\''},  {"num", '#'},
    {"lpar", '('},   {"rpar", ')'},  {"ast", '*'},    {"sol", '/'},    {"colon", ':'},
    {"semi", ';'},   {"equals", '='}, {"quest", '?'}, {"excl", '!'},   {"commat", '@'},
    {"lsqb", '['},   {"rsqb", ']'},  {"lcub", '{'},   {"rcub", '}'},   {"verbar", '|'},
    {"percnt", '%'}, {"plus", '+'},  {"comma", ','},  {"period", '.'}, {"dollar", '$'},
    {"lowbar", '_'}, {"grave", '`'}, {"lt", '<'},
};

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
  if (v < 0x21 || v > 0x7E || isAlnum(static_cast<int>(v)) || v == '#' || v == ';') return -1;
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
         (isAlnum(static_cast<unsigned char>(s[i + len])) || s[i + len] == '#'))) {
      r.push_back(s[i++]);
      continue;
    }
    r.push_back(static_cast<char>(c));
    i += len;
  }
  return r;
}

struct Attr {
  std::string name;
  std::string lname;
  std::string value;
  bool hasValue = false;
};

struct Tag {
  std::string name;   // as written
  std::string lname;  // lower case
  std::vector<Attr> attrs;
  bool selfClosing = false;
  std::string raw;  // the tag's source text
};

// Runs a registered minifier over embedded content; the content as it stands when the type has
// no minifier, the minifier fails, or its output would end the element early.
std::string minifyEmbedded(std::string_view mediatype, const std::string& content,
                           std::string_view closer) {
  std::istringstream in(content);
  std::ostringstream out;
  if (minify(mediatype, in, out)) return content;
  std::string result = out.str();
  std::string low = asciiLower(result);
  if (!closer.empty() && (low.find(closer) != std::string::npos ||
                          (closer == "</script" && low.find("<!--") != std::string::npos))) {
    return content;
  }
  return result;
}

class HTMLMinifier {
 public:
  HTMLMinifier(std::istream& in, std::ostream& out, const Settings& settings)
      : in_(in), out_(out), settings_(settings) {}

  Error run() {
    Error err = loop();
    if (in_.error()) err = fail(in_.error().message());
    if (Error written = out_.finish(); written && !err) err = written;
    return err;
  }

 private:
  Error fail(std::string_view what) const {
    return Error(std::string(what) + " at line " + std::to_string(in_.line()));
  }

  Error loop() {
    for (;;) {
      int c = in_.peek();
      if (c < 0) return Error();
      if (c == '<') {
        if (Error err = markup()) return err;
        if (plaintext_) return copyRest();
        continue;
      }
      text();
    }
  }

  // Writes whatever waits before content that renders: a held end tag.
  void beforeContent() {
    if (!pendingEnd_.empty()) {
      writeEndTag(pendingEndName_);
      pendingEnd_.clear();
    }
    pendingBody_ = false;
  }

  void text() {
    if (preDepth_ > 0 || settings_.keepWhitespace) {
      beforeContent();
      for (;;) {
        std::string_view w = in_.window();
        if (w.empty()) return;
        size_t n = w.find('<');
        if (n == std::string_view::npos) n = w.size();
        if (n == 0) return;
        out_.write(w.substr(0, n));
        in_.skip(n);
        atBoundary_ = false;
        pendingSpace_ = false;
      }
    }
    for (;;) {
      int c = in_.peek();
      if (c < 0 || c == '<') return;
      if (isSpace(c)) {
        in_.get();
        pendingSpace_ = true;
        continue;
      }
      beforeContent();
      inHead_ = false;
      if (pendingSpace_ && !atBoundary_) out_.put(' ');
      pendingSpace_ = false;
      atBoundary_ = false;
      if (c == '&') {
        textRef();
        continue;
      }
      std::string_view w = in_.window();
      size_t n = 0;
      while (n < w.size() && w[n] != '<' && w[n] != '&' && !isSpace(static_cast<unsigned char>(w[n])))
        ++n;
      out_.write(w.substr(0, n));
      in_.skip(n);
    }
  }

  // A character reference in text, written as its character where that is shorter and safe.
  void textRef() {
    char buf[16];
    size_t have = 0;
    while (have < sizeof buf) {
      int c = in_.peek(have);
      if (c < 0) break;
      buf[have++] = static_cast<char>(c);
      if (c == ';') break;
    }
    size_t len = 0;
    int c = decodeRef(std::string_view(buf, have), len);
    if (c == '&') {
      int next = in_.peek(len);
      if (isAlnum(next) || next == '#') c = -1;
    }
    if (c < 0 || c == '<') {
      out_.put(static_cast<char>(in_.get()));
      return;
    }
    in_.skip(len);
    out_.put(static_cast<char>(c));
  }

  Error copyRest() {
    for (;;) {
      std::string_view w = in_.window();
      if (w.empty()) return Error();
      out_.write(w);
      in_.skip(w.size());
    }
  }

  // Skips to just past `close`; false at the end of the input.
  bool skipPast(std::string_view close) {
    size_t matched = 0;
    for (;;) {
      int c = in_.get();
      if (c < 0) return false;
      if (c == static_cast<unsigned char>(close[matched])) {
        if (++matched == close.size()) return true;
      } else {
        matched = c == static_cast<unsigned char>(close[0]) ? 1 : 0;
      }
    }
  }

  Error comment() {
    in_.skip(4);
    if (in_.peek() == '>') {
      in_.get();
      return Error();
    }
    if (in_.peek() == '-' && in_.peek(1) == '>') {
      in_.skip(2);
      return Error();
    }
    // Conditional comments ("<!--[if IE]>", "<!--<![endif]-->") are kept when asked for.
    bool keep = settings_.keepConditionalComments &&
                (in_.startsWithNoCase("[if") || in_.startsWithNoCase("<![endif]"));
    std::string kept = "<!--";
    // Ends at "-->" or "--!>".
    int dashes = 0;
    bool bang = false;
    for (;;) {
      int c = in_.get();
      if (c < 0) return fail("unterminated comment");
      if (keep) {
        if (kept.size() >= kMaxToken) return fail("comment too long");
        kept.push_back(static_cast<char>(c));
      }
      if (c == '>' && dashes >= 2) {
        if (keep) {
          beforeContent();
          out_.write(kept);
        }
        return Error();
      }
      if (c == '!' && dashes >= 2 && !bang) {
        bang = true;
        continue;
      }
      if (c == '-') {
        dashes = bang ? 1 : dashes + 1;
      } else {
        dashes = 0;
      }
      bang = false;
    }
  }

  Error markup() {
    int c1 = in_.peek(1);
    if (c1 == '!') {
      if (in_.peek(2) == '-' && in_.peek(3) == '-') return comment();
      if (in_.startsWithNoCase("<!doctype")) return doctype();
      // Any other markup declaration, CDATA outside foreign content included, is a comment.
      in_.skip(2);
      if (!skipPast(">")) return fail("unterminated comment");
      return Error();
    }
    if (c1 == '?') {
      in_.skip(2);
      if (!skipPast(">")) return fail("unterminated comment");
      return Error();
    }
    if (c1 == '/') {
      int c2 = in_.peek(2);
      if (isAlpha(c2)) {
        Tag tag;
        if (Error err = readTag(tag, 2)) return err;
        endTag(tag);
        return Error();
      }
      if (c2 == '>') {
        in_.skip(3);
        return Error();
      }
      if (c2 < 0) return textLt();
      in_.skip(2);
      if (!skipPast(">")) return fail("unterminated comment");
      return Error();
    }
    if (isAlpha(c1)) {
      Tag tag;
      if (Error err = readTag(tag, 1)) return err;
      return startTag(tag);
    }
    return textLt();
  }

  // A "<" that starts no tag is text. Before a comment it is written as a reference, so that
  // dropping the comment cannot join it to the following text as a tag.
  Error textLt() {
    in_.get();
    beforeContent();
    inHead_ = false;
    if (pendingSpace_ && !atBoundary_ && preDepth_ == 0) out_.put(' ');
    pendingSpace_ = false;
    atBoundary_ = false;
    int n1 = in_.peek(1);
    if (in_.peek() == '<' && (n1 == '!' || n1 == '?' || (n1 == '/' && !isAlpha(in_.peek(2))))) {
      out_.write("&lt;");
    } else {
      out_.put('<');
    }
    return Error();
  }

  Error doctype() {
    std::string raw;
    for (;;) {
      int c = in_.get();
      if (c < 0) return fail("unterminated doctype");
      if (raw.size() >= 4096) return fail("doctype too long");
      raw.push_back(static_cast<char>(c));
      if (c == '>') break;
    }
    // Collapse the whitespace; the HTML5 doctype takes its shortest form.
    std::string collapsed;
    bool space = false;
    for (char ch : raw) {
      if (isSpace(static_cast<unsigned char>(ch))) {
        space = true;
        continue;
      }
      if (space && ch != '>') collapsed.push_back(' ');
      space = false;
      collapsed.push_back(ch);
    }
    if (standardsDoctype(collapsed)) collapsed = "<!doctype html>";
    out_.write(collapsed);
    pendingSpace_ = false;
    atBoundary_ = true;
    return Error();
  }

  Error addRaw(Tag& tag, int c) {
    if (tag.raw.size() >= kMaxToken) return fail("tag too long");
    tag.raw.push_back(static_cast<char>(c));
    return Error();
  }

  // Reads a tag whose name starts `skip` bytes ahead, through its ">".
  Error readTag(Tag& tag, size_t skip) {
    for (size_t i = 0; i < skip; ++i) tag.raw.push_back(static_cast<char>(in_.get()));
    for (;;) {
      int c = in_.peek();
      if (c < 0) return fail("unterminated tag");
      if (isSpace(c) || c == '/' || c == '>') break;
      if (Error err = addRaw(tag, in_.get())) return err;
      tag.name.push_back(static_cast<char>(c));
    }
    tag.lname = asciiLower(tag.name);
    for (;;) {
      int c = in_.peek();
      if (c < 0) return fail("unterminated tag");
      if (isSpace(c)) {
        if (Error err = addRaw(tag, in_.get())) return err;
        continue;
      }
      if (c == '>') {
        return addRaw(tag, in_.get());
      }
      if (c == '/') {
        if (Error err = addRaw(tag, in_.get())) return err;
        if (in_.peek() == '>') {
          tag.selfClosing = true;
          return addRaw(tag, in_.get());
        }
        continue;
      }
      Attr a;
      a.name.push_back(static_cast<char>(c));
      if (Error err = addRaw(tag, in_.get())) return err;
      for (;;) {
        int d = in_.peek();
        if (d < 0) return fail("unterminated tag");
        if (isSpace(d) || d == '/' || d == '>' || d == '=') break;
        if (Error err = addRaw(tag, in_.get())) return err;
        a.name.push_back(static_cast<char>(d));
      }
      while (isSpace(in_.peek())) {
        if (Error err = addRaw(tag, in_.get())) return err;
      }
      if (in_.peek() == '=') {
        if (Error err = addRaw(tag, in_.get())) return err;
        while (isSpace(in_.peek())) {
          if (Error err = addRaw(tag, in_.get())) return err;
        }
        int q = in_.peek();
        a.hasValue = true;
        if (q == '"' || q == '\'') {
          if (Error err = addRaw(tag, in_.get())) return err;
          for (;;) {
            int d = in_.get();
            if (d < 0) return fail("unterminated tag");
            if (Error err = addRaw(tag, d)) return err;
            if (d == q) break;
            a.value.push_back(static_cast<char>(d));
          }
        } else {
          for (;;) {
            int d = in_.peek();
            if (d < 0) return fail("unterminated tag");
            if (isSpace(d) || d == '>') break;
            if (Error err = addRaw(tag, in_.get())) return err;
            a.value.push_back(static_cast<char>(d));
          }
        }
      }
      a.lname = asciiLower(a.name);
      tag.attrs.push_back(std::move(a));
    }
  }

  const Attr* findAttr(const Tag& tag, std::string_view lname) const {
    for (const Attr& a : tag.attrs) {
      if (a.lname == lname) return &a;
    }
    return nullptr;
  }

  void writeAttrValue(std::string_view v) {
    bool plain = !v.empty();
    size_t dq = 0, sq = 0;
    for (char ch : v) {
      if (ch == '"') ++dq;
      if (ch == '\'') ++sq;
      if (isSpace(static_cast<unsigned char>(ch)) || ch == '"' || ch == '\'' || ch == '=' ||
          ch == '<' || ch == '>' || ch == '`')
        plain = false;
    }
    if (plain) {
      out_.write(v);
      return;
    }
    char q = dq <= sq ? '"' : '\'';
    out_.put(q);
    for (char ch : v) {
      if (ch == q) {
        out_.write(q == '"' ? "&#34;" : "&#39;");
      } else {
        out_.put(ch);
      }
    }
    out_.put(q);
  }

  void writeStartTag(const Tag& tag) {
    out_.put('<');
    out_.write(tag.name);
    for (const Attr& a : tag.attrs) {
      std::string value = a.hasValue ? decodeRefs(a.value) : std::string();
      if (a.hasValue) {
        if (a.lname == "style") {
          value = minifyStyleAttr(value);
          if (value.empty()) continue;
        } else if (a.lname == "class") {
          value = collapseSpace(value);
        }
        if (!settings_.keepDefaultAttrVals && isDefaultValue(tag.lname, a.lname, value)) continue;
      }
      out_.put(' ');
      out_.write(a.name);
      if (!a.hasValue || value.empty()) continue;
      if (isBooleanAttr(a.lname) && equalFold(trimSpace(value), a.lname)) continue;
      out_.put('=');
      writeAttrValue(value);
    }
    out_.put('>');
  }

  static std::string collapseSpace(std::string_view v) {
    std::string r;
    bool space = false;
    for (char ch : v) {
      if (isSpace(static_cast<unsigned char>(ch))) {
        space = !r.empty();
        continue;
      }
      if (space) r.push_back(' ');
      space = false;
      r.push_back(ch);
    }
    return r;
  }

  // The declarations of a style attribute through the CSS minifier. A value holding character
  // references is left alone, as the minifier would see the references and not the characters.
  static std::string minifyStyleAttr(const std::string& value) {
    // Decoded already: what is left are references to characters beyond ASCII.
    if (value.find('&') != std::string::npos) return value;
    std::istringstream in(value);
    std::ostringstream out;
    Settings css;
    if (minifyCSSInline(in, out, css)) return value;
    return out.str();
  }

  void writeEndTag(std::string_view name) {
    out_.write("</");
    out_.write(name);
    out_.put('>');
  }

  // Settles a held optional end tag now that the next tag is known.
  void settlePendingEnd(const Tag& next, bool isEnd) {
    if (pendingEnd_.empty()) return;
    bool omit = isEnd ? endOmittedBeforeEnd(pendingEnd_, next.lname)
                      : endOmittedBefore(pendingEnd_, next.lname);
    if (!omit) writeEndTag(pendingEndName_);
    pendingEnd_.clear();
  }

  struct TagClass {
    bool block = false;
    bool metadata = false;
    bool transparent = false;
  };

  // The whitespace classes of an element; the last answer is kept, as a tag asks twice.
  const TagClass& classOf(std::string_view lname) {
    if (lname != className_) {
      className_.assign(lname);
      class_.block = isBlock(lname);
      class_.metadata = isMetadata(lname);
      class_.transparent = isTransparentInline(lname);
    }
    return class_;
  }

  // Whitespace before a tag: dropped before block and head elements, one space otherwise.
  void spaceBefore(std::string_view lname) {
    const TagClass& c = classOf(lname);
    if (c.block || (c.metadata && inHead_)) {
      pendingSpace_ = false;
      return;
    }
    if (pendingSpace_ && !atBoundary_) {
      out_.put(' ');
      atBoundary_ = true;
    }
    pendingSpace_ = false;
  }

  void spaceAfter(std::string_view lname) {
    const TagClass& c = classOf(lname);
    if (c.block || (c.metadata && inHead_)) {
      atBoundary_ = true;
    } else if (!c.transparent && !c.metadata) {
      atBoundary_ = false;
    }
  }

  Error startTag(Tag& tag) {
    const std::string& n = tag.lname;
    settlePendingEnd(tag, false);
    if (pendingBody_) {
      // Without its start tag these would land in the head.
      if (isMetadata(n)) writeStartTag(bodyTag_);
      pendingBody_ = false;
    }
    if (!isMetadata(n) && n != "html" && n != "head") inHead_ = false;
    if ((n == "html" || n == "head" || n == "body") && tag.attrs.empty() &&
        !settings_.keepDocumentTags) {
      // The document tags are implied by what follows them.
      pendingSpace_ = false;
      atBoundary_ = true;
      if (n == "body") {
        pendingBody_ = true;
        bodyTag_ = tag;
      }
      return Error();
    }
    if (n == "svg" || n == "math") return foreign(tag);
    spaceBefore(n);
    writeStartTag(tag);
    spaceAfter(n);
    if (n == "pre" || n == "listing") ++preDepth_;
    if (n == "plaintext") plaintext_ = true;
    // A "/>" closes nothing on HTML elements, so raw text elements start their content anyway.
    if (n == "script") return rawElement(tag, "script", Raw::Script);
    if (n == "style") return rawElement(tag, "style", Raw::Style);
    if (n == "textarea") return rawElement(tag, "textarea", Raw::Verbatim);
    if (n == "title") return rawElement(tag, "title", Raw::Title);
    if (n == "xmp" || n == "iframe" || n == "noembed" || n == "noframes") {
      return rawElement(tag, n, Raw::Verbatim);
    }
    return Error();
  }

  void endTag(const Tag& tag) {
    const std::string& n = tag.lname;
    settlePendingEnd(tag, true);
    pendingBody_ = false;
    if ((n == "html" || n == "head" || n == "body") && !settings_.keepDocumentTags) {
      // Implied as well: nothing follows them that a parser would not put in place.
      if (n == "head") inHead_ = false;
      pendingSpace_ = false;
      atBoundary_ = true;
      return;
    }
    if ((n == "pre" || n == "listing") && preDepth_ > 0) --preDepth_;
    spaceBefore(n);
    if (isOptionalEnd(n) && !settings_.keepEndTags) {
      pendingEnd_ = n;
      pendingEndName_ = tag.name;
    } else {
      writeEndTag(tag.name);
    }
    spaceAfter(n);
  }

  enum class Raw { Script, Style, Verbatim, Title };

  // True when the input continues with "</name" and a character that ends a tag name.
  bool atEndTag(std::string_view name) {
    if (in_.peek() != '<' || in_.peek(1) != '/') return false;
    for (size_t i = 0; i < name.size(); ++i) {
      if (Reader::lower(in_.peek(2 + i)) != name[i]) return false;
    }
    int d = in_.peek(2 + name.size());
    return isSpace(d) || d == '/' || d == '>';
  }

  bool atStartTag(std::string_view name) {
    if (in_.peek() != '<') return false;
    for (size_t i = 0; i < name.size(); ++i) {
      if (Reader::lower(in_.peek(1 + i)) != name[i]) return false;
    }
    int d = in_.peek(1 + name.size());
    return isSpace(d) || d == '/' || d == '>';
  }

  // Reads the content of a raw text or RCDATA element, writes it in its minified form and then
  // the element's end tag.
  Error rawElement(const Tag& tag, std::string_view name, Raw kind) {
    std::string content;
    // Script data: "<!--" starts an escaped part in which "<script" nests a part that the
    // script's end tag does not end.
    enum { Normal, Escaped, DoubleEscaped } state = Normal;
    bool ended = false;
    for (;;) {
      int c = in_.peek();
      if (c < 0) break;
      if (c == '<') {
        if (atEndTag(name)) {
          if (state != DoubleEscaped) {
            ended = true;
            break;
          }
          state = Escaped;
        } else if (kind == Raw::Script) {
          if (state == Normal && in_.peek(1) == '!' && in_.peek(2) == '-' && in_.peek(3) == '-') {
            state = Escaped;
          } else if (state == Escaped && atStartTag("script")) {
            state = DoubleEscaped;
          }
        }
      } else if (c == '-' && kind == Raw::Script && state != Normal && in_.peek(1) == '-' &&
                 in_.peek(2) == '>') {
        state = Normal;
        content.append("--");
        in_.skip(2);
      }
      if (content.size() >= kMaxToken) return fail("element too long");
      content.push_back(static_cast<char>(in_.get()));
      // Plain runs are copied without the per-byte checks.
      std::string_view w = in_.window();
      size_t n = 0;
      while (n < w.size() && w[n] != '<' && w[n] != '-' && w[n] != '\n') ++n;
      if (content.size() + n > kMaxToken) return fail("element too long");
      content.append(w.substr(0, n));
      in_.advance(n);
    }
    switch (kind) {
      case Raw::Script: {
        const Attr* type = findAttr(tag, "type");
        std::string media = type ? asciiLower(trimSpace(type->value)) : std::string();
        if (media.empty()) media = "application/javascript";
        out_.write(minifyEmbedded(media, content, "</script"));
        break;
      }
      case Raw::Style: {
        const Attr* type = findAttr(tag, "type");
        if (type && !equalFold(trimSpace(type->value), "text/css")) {
          out_.write(content);
        } else {
          out_.write(minifyEmbedded("text/css", content, "</style"));
        }
        break;
      }
      case Raw::Title:
        out_.write(collapseSpace(content));
        break;
      case Raw::Verbatim:
        out_.write(content);
        break;
    }
    // An element the input leaves open stays open, as a browser would read it.
    if (ended) {
      Tag end;
      if (Error err = readTag(end, 2)) return err;
      writeEndTag(tag.name);
    }
    if (name == "textarea") atBoundary_ = false;
    return Error();
  }

  // Copies one markup tag from the input into `raw`, quotes respected, through its ">";
  // whether it closed itself is returned through `selfClosing`.
  Error copyTag(std::string& raw, bool& selfClosing) {
    int quote = 0;
    int last = 0;
    for (;;) {
      int c = in_.get();
      if (c < 0) return fail("unterminated tag");
      if (raw.size() >= kMaxToken) return fail("element too long");
      raw.push_back(static_cast<char>(c));
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        selfClosing = last == '/';
        return Error();
      }
      if (!isSpace(c)) last = c;
    }
  }

  Error copyPast(std::string& raw, std::string_view close) {
    size_t matched = 0;
    for (;;) {
      int c = in_.get();
      if (c < 0) return fail("unterminated comment");
      if (raw.size() >= kMaxToken) return fail("element too long");
      raw.push_back(static_cast<char>(c));
      if (c == static_cast<unsigned char>(close[matched])) {
        if (++matched == close.size()) return Error();
      } else {
        matched = c == static_cast<unsigned char>(close[0]) ? 1 : 0;
      }
    }
  }

  // Inline SVG and MathML: the whole element, through its matching end tag, goes to the
  // registry as a document of its own.
  Error foreign(const Tag& tag) {
    const std::string& n = tag.lname;
    std::string raw = tag.raw;
    if (!tag.selfClosing) {
      int depth = 1;
      while (depth > 0) {
        int c = in_.peek();
        if (c < 0) break;
        if (c != '<') {
          if (raw.size() >= kMaxToken) return fail("element too long");
          raw.push_back(static_cast<char>(in_.get()));
          continue;
        }
        if (in_.peek(1) == '!' && in_.peek(2) == '-' && in_.peek(3) == '-') {
          if (Error err = copyPast(raw, "-->")) return err;
        } else if (in_.startsWithNoCase("<![CDATA[")) {
          if (Error err = copyPast(raw, "]]>")) return err;
        } else if (atEndTag(n)) {
          bool unused = false;
          if (Error err = copyTag(raw, unused)) return err;
          --depth;
        } else if (atStartTag(n)) {
          bool self = false;
          if (Error err = copyTag(raw, self)) return err;
          if (!self) ++depth;
        } else if (isAlpha(in_.peek(1)) || in_.peek(1) == '/' || in_.peek(1) == '?' ||
                   in_.peek(1) == '!') {
          bool unused = false;
          if (Error err = copyTag(raw, unused)) return err;
        } else {
          raw.push_back(static_cast<char>(in_.get()));
        }
      }
    }
    beforeContent();
    spaceBefore(n);
    std::string_view media = n == "svg" ? "image/svg+xml" : "application/mathml+xml";
    out_.write(minifyEmbedded(media, raw, ""));
    atBoundary_ = false;
    return Error();
  }

  Reader in_;
  Writer out_;
  const Settings& settings_;
  bool pendingSpace_ = false;  // whitespace seen and not yet written
  bool atBoundary_ = true;     // a space here would not render (line start or after a space)
  bool inHead_ = true;
  bool plaintext_ = false;
  int preDepth_ = 0;
  std::string pendingEnd_;  // an optional end tag held until the next tag shows if it is needed
  std::string pendingEndName_;
  bool pendingBody_ = false;  // <body> left out; written if head content follows
  Tag bodyTag_;
  std::string className_;
  TagClass class_;
};

}  // namespace

Error minifyHTML(std::istream& in, std::ostream& out, const Settings& settings) {
  HTMLMinifier m(in, out, settings);
  return m.run();
}

Result<std::string> minifyHTMLText(std::string_view source) {
  std::istringstream in{std::string(source)};
  std::ostringstream out;
  Settings html;
  html.keepConditionalComments = false;
  html.keepDefaultAttrVals = false;
  html.keepDocumentTags = false;
  html.keepEndTags = false;
  html.keepWhitespace = false;
  if (Error err = minifyHTML(in, out, html)) return err;
  return out.str();
}

}  // namespace zoze::minify
