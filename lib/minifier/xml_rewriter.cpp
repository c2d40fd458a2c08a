// The XML and SVG minifiers' rewriter: one streaming pass over the tokenizer's markup that drops
// comments and insignificant whitespace, self-closes empty elements and tidies attributes. The
// SVG dialect adds shorter numbers, path data, colours and styles, and drops editor metadata.
#include <re2/re2.h>

#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "minifier/chars.h"
#include "minifier/css.h"
#include "minifier/minifier.h"
#include "minifier/stream.h"
#include "minifier/svg.h"
#include "minifier/xml_tables.h"
#include "minifier/xml_tokenizer.h"

namespace zoze::minify::xml {

namespace {

enum class Dialect { kXML, kSVG };

// Replaces every `from` in `text` with the character `to`.
void unescape(std::string& text, std::string_view from, char to) {
  size_t at = text.find(from);
  while (at != std::string::npos) {
    text.replace(at, from.size(), 1, to);
    at = text.find(from, at + 1);
  }
}

// The shortest quoting of an attribute value: double quotes unless the value holds one, single
// ones unless it holds both kinds, when the double ones become references.
void writeAttribute(Writer& out, Attribute& attr) {
  if (attr.value.find("&quot;") != std::string::npos) unescape(attr.value, "&quot;", '"');
  if (attr.value.find("&apos;") != std::string::npos) unescape(attr.value, "&apos;", '\'');
  out.put(' ');
  out.write(attr.name);
  out.put('=');
  char q = attr.value.find('"') == std::string::npos ? '"' : '\'';
  if (q == '\'' && attr.value.find('\'') != std::string::npos) {
    out.put('"');
    for (char c : attr.value) {
      if (c == '"') {
        out.write("&quot;");
      } else {
        out.put(c);
      }
    }
    out.put('"');
    return;
  }
  out.put(q);
  out.write(attr.value);
  out.put(q);
}

// Minifies an SVG attribute's value in place; values holding references stay as they are.
void minifySVGAttribute(Attribute& attr, const Settings& settings) {
  AttrKind kind = attributeKind(attr.name);
  if (kind == AttrKind::kOther || attr.value.find('&') != std::string::npos) return;
  switch (kind) {
    case AttrKind::kPath:
      attr.value = minifyPathData(attr.value, settings);
      break;
    case AttrKind::kPoints:
      attr.value = minifyNumberList(attr.value, settings, true);
      break;
    case AttrKind::kNumbers:
      attr.value = minifyNumberList(attr.value, settings, false);
      break;
    case AttrKind::kTransform:
      attr.value = minifyTransform(attr.value, settings);
      break;
    case AttrKind::kColor: {
      std::string v = attr.value;
      while (!v.empty() && isXmlSpace(v.back())) v.pop_back();
      size_t lead = 0;
      while (lead < v.size() && isXmlSpace(v[lead])) ++lead;
      attr.value = shortenColor(std::string_view(v).substr(lead));
      break;
    }
    case AttrKind::kStyle: {
      std::string out;
      if (!minifyCSSDeclarationsText(attr.value, out, settings)) attr.value = std::move(out);
      break;
    }
    case AttrKind::kOther:
      break;
  }
}

// What the SVG minifier learns from a look over the whole document before it writes it. A
// document too large to hold is not looked at, and nothing is assumed of it.
struct Document {
  bool known = false;
  // No style sheet, script or animation: ids, styles and groups matter only as written, so
  // unreferenced ids, definitions and bare groups may go and styles may become attributes.
  bool plain = false;
  // Style sheets, but no script or animation: ids matter only where referred to.
  bool styledOnly = false;
  // Symbols or views: a sprite sheet or a drawing with views, whose ids other documents use.
  bool external = false;
  // What no property of the document can come to matter for (see `irrelevant`).
  bool currentColor = false;     // a colour says currentColor: `color` matters
  bool markers = false;          // marker elements: marker properties matter
  bool fontUnits = false;        // lengths in em, ex and the like: font sizes matter
  bool text = false;             // text elements: font and text properties matter
  bool inherit = false;          // a value says inherit: a property may pass down
  bool background = false;       // a filter reads BackgroundImage: enable-background matters
  bool attrSelectors = false;    // a "[" outside CDATA markers: a style sheet may test values
  bool nestedViewports = false;  // more than one svg element: use's width and height matter
  std::unordered_set<std::string> refs;      // names that follow a "#" anywhere
  std::unordered_set<std::string> prefixes;  // namespace prefixes that names use
  std::unordered_set<std::string> editors;   // prefixes bound to an editor's private namespace
};

// Namespaces of editors' private data, which no renderer reads.
bool isEditorNamespace(std::string_view uri) { return uri.starts_with("http://ns.adobe.com/"); }

// The most of an SVG document held to look it over first, and the most names kept from it.
constexpr size_t kScanLimit = 4 << 20;
constexpr size_t kMaxNames = 1 << 16;
constexpr size_t kTreeLimit = 1 << 20;
constexpr int kMaxRounds = 3;

bool isRefChar(char c) {
  return isAsciiAlnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
         c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

Document scanDocument(std::string_view doc) {
  Document d;
  d.known = true;
  re2::StringPiece all(doc.data(), doc.size());
  static const RE2 scripted(
      R"((?i)<([a-z]+:)?(script|animate|animateMotion|animateTransform|set|foreignObject)\b|)"
      R"(\son[a-z]+\s*=|javascript:|aria-)");
  static const RE2 styled(R"((?i)<([a-z]+:)?style\b)");
  bool isScripted = RE2::PartialMatch(all, scripted);
  bool isStyled = RE2::PartialMatch(all, styled);
  d.plain = !isScripted && !isStyled;
  d.styledOnly = isStyled && !isScripted;
  static const RE2 external(R"(<([a-zA-Z]+:)?(symbol|view)\b)");
  d.external = RE2::PartialMatch(all, external);
  static const RE2 currentColor(R"((?i)currentcolor)");
  d.currentColor = RE2::PartialMatch(all, currentColor);
  static const RE2 markers(R"(<([a-zA-Z]+:)?marker\b)");
  d.markers = RE2::PartialMatch(all, markers);
  static const RE2 fontUnits(R"((?i)[0-9.](r?em|ex|r?ch|r?lh|r?ic|r?cap)\b)");
  d.fontUnits = RE2::PartialMatch(all, fontUnits);
  static const RE2 text(R"(<([a-zA-Z]+:)?(text|tspan|textPath|tref|glyph|font|font-face)\b)");
  d.text = RE2::PartialMatch(all, text);
  static const RE2 inherit(R"((?i)inherit)");
  d.inherit = RE2::PartialMatch(all, inherit);
  static const RE2 background(R"((?i)background(image|alpha))");
  d.background = RE2::PartialMatch(all, background);
  size_t brackets = 0, cdata = 0, viewports = 0;
  for (size_t at = doc.find('['); at != std::string_view::npos; at = doc.find('[', at + 1))
    ++brackets;
  for (size_t at = doc.find("<![CDATA["); at != std::string_view::npos;
       at = doc.find("<![CDATA[", at + 1))
    ++cdata;
  d.attrSelectors = brackets != cdata;
  static const RE2 viewport(R"(<([a-zA-Z]+:)?svg\b)");
  re2::StringPiece rest = all;
  while (viewports < 2 && RE2::FindAndConsume(&rest, viewport)) ++viewports;
  d.nestedViewports = viewports > 1;
  for (size_t i = 0; i < doc.size(); ++i) {
    if (doc[i] == '#') {
      size_t j = i + 1;
      while (j < doc.size() && isRefChar(doc[j])) ++j;
      if (j > i + 1) d.refs.emplace(doc.substr(i + 1, j - i - 1));
      // A document with more names than this is not worth the memory: nothing is assumed.
      if (d.refs.size() > kMaxNames) return Document{};
      i = j - 1;
    } else if (doc[i] == ':') {
      size_t j = i;
      while (j > 0 && isRefChar(doc[j - 1]) && doc[j - 1] != ':') --j;
      if (j < i && j > 0 && (doc[j - 1] == '<' || doc[j - 1] == '/' || isXmlSpace(doc[j - 1])))
        d.prefixes.emplace(doc.substr(j, i - j));
      if (d.prefixes.size() > kMaxNames) return Document{};
      // xmlns:p="uri" binds p; an editor's namespace makes p's elements and attributes its own.
      if (i >= 5 && doc.substr(i - 5, 5) == "xmlns") {
        size_t n = i + 1;
        while (n < doc.size() && isRefChar(doc[n]) && doc[n] != ':') ++n;
        size_t q = n;
        while (q < doc.size() && (isXmlSpace(doc[q]) || doc[q] == '=')) ++q;
        if (n > i + 1 && q < doc.size() && (doc[q] == '"' || doc[q] == '\'')) {
          size_t end = doc.find(doc[q], q + 1);
          if (end != std::string_view::npos && isEditorNamespace(doc.substr(q + 1, end - q - 1)) &&
              d.editors.size() < 64)
            d.editors.emplace(doc.substr(i + 1, n - i - 1));
        }
      }
    }
  }
  return d;
}

// The bytes held for the look-over, then the rest of the stream.
class ChainBuf : public std::streambuf {
 public:
  ChainBuf(std::string head, std::istream& tail) : head_(std::move(head)), tail_(tail) {
    setg(head_.data(), head_.data(), head_.data() + head_.size());
  }
  bool bad() const { return tail_.bad(); }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    std::string().swap(head_);
    tail_.read(buf_, sizeof buf_);
    std::streamsize n = tail_.gcount();
    if (n <= 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string head_;
  std::istream& tail_;
  char buf_[64 << 10];
};

// One style declaration.
struct Decl {
  std::string name;
  std::string value;
};

// The declarations of a minified style attribute, when each is a plain "name:value" (no
// strings, escapes, functions but url(#id), or !important); false otherwise.
bool splitStyle(std::string_view style, std::vector<Decl>& out) {
  if (style.find_first_of("\"'\\!{}") != std::string_view::npos) return false;
  for (size_t at = 0; at <= style.size();) {
    size_t end = style.find(';', at);
    if (end == std::string_view::npos) end = style.size();
    std::string_view d = style.substr(at, end - at);
    at = end + 1;
    if (d.empty()) continue;
    size_t colon = d.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view value = d.substr(colon + 1);
    for (size_t p = value.find('('); p != std::string_view::npos; p = value.find('(', p + 1)) {
      if (p < 3 || value.substr(p - 3, 5) != "url(#") return false;
    }
    out.push_back({std::string(d.substr(0, colon)), std::string(value)});
  }
  return true;
}

// Takes the declarations of `name` out of a minified style; false when none is left.
bool dropDeclaration(std::string& style, std::string_view name) {
  std::vector<Decl> decls;
  if (style.find(name) == std::string::npos || !splitStyle(style, decls)) return true;
  std::string out;
  for (const Decl& d : decls) {
    if (d.name == name) continue;
    if (!out.empty()) out.push_back(';');
    out += d.name + ":" + d.value;
  }
  style = std::move(out);
  return !style.empty();
}

bool isShape(std::string_view element) {
  return element == "path" || element == "rect" || element == "circle" || element == "ellipse" ||
         element == "line" || element == "polyline" || element == "polygon";
}

// Properties that cannot change how this document draws `element`: enable-background, which
// neither renderer reads and only a BackgroundImage filter input ever used; color without
// currentColor; marker properties without markers; overflow and clip where no viewport is made
// (and nothing inherits them); font and text properties where no text or font-relative length
// can use them; a use's width and height where nothing it can refer to has a viewport.
bool irrelevant(const Document& d, std::string_view element, std::string_view name) {
  static const std::unordered_set<std::string_view> kText = {"font",
                                                             "font-family",
                                                             "font-size",
                                                             "font-size-adjust",
                                                             "font-stretch",
                                                             "font-style",
                                                             "font-variant",
                                                             "font-weight",
                                                             "line-height",
                                                             "letter-spacing",
                                                             "word-spacing",
                                                             "text-anchor",
                                                             "text-align",
                                                             "writing-mode",
                                                             "direction",
                                                             "baseline-shift",
                                                             "dominant-baseline",
                                                             "alignment-baseline",
                                                             "text-decoration",
                                                             "unicode-bidi",
                                                             "kerning",
                                                             "glyph-orientation-horizontal",
                                                             "glyph-orientation-vertical"};
  if (name == "enable-background") return !d.background;
  if (name == "color") return !d.currentColor;
  if (name == "marker" || name == "marker-start" || name == "marker-mid" || name == "marker-end")
    return !d.markers;
  if (name == "overflow" || name == "clip") {
    return !d.inherit && element != "svg" && element != "symbol" && element != "image" &&
           element != "marker" && element != "pattern" && element != "foreignObject" &&
           element != "use";
  }
  if ((name == "width" || name == "height") && element == "use")
    return !d.nestedViewports && !d.external;
  if (kText.contains(name)) return !d.fontUnits && (isShape(element) || !d.text);
  return false;
}

class Markup {
 public:
  Markup(Reader& in, Writer& out, const Settings& settings, Dialect dialect, const Document& doc)
      : in_(in), out_(out), settings_(settings), dialect_(dialect), doc_(doc) {}

  Error run() {
    while (in_.startsWith("\xEF\xBB\xBF")) in_.skip(3);
    for (;;) {
      int c = in_.peek();
      if (c < 0) break;
      Error err = c == '<' ? markup() : text();
      if (err) return err;
    }
    // An element left open is refused whether or not it would have gone: what goes depends on
    // the document, and a second pass must accept what the first wrote.
    if (skipDepth_ > 0 || !stack_.empty() || overflow_ > 0) return Error("unterminated element");
    closePending();
    return Error();
  }

 private:
  // Writes the ">" of a start tag held open in case its element turns out empty.
  void closePending() {
    if (open_) {
      out_.put('>');
      open_ = false;
    }
  }

  // Whitespace left over from text, written as one blank before anything but an end tag.
  void flushSpace(bool endTag) {
    if (space_ && textStarted_ && !endTag) {
      closePending();
      out_.put(' ');
    }
    space_ = false;
    textStarted_ = false;
  }

  Error text() {
    bool keep = settings_.keepWhitespace || preserveDepth_ > 0;
    for (;;) {
      std::string_view w = in_.window();
      if (w.empty()) return Error();
      size_t i = 0;
      while (i < w.size() && w[i] != '<') {
        if (keep) {
          size_t j = i;
          while (j < w.size() && w[j] != '<') ++j;
          if (skipDepth_ == 0) {
            closePending();
            out_.write(w.substr(i, j - i));
          }
          i = j;
          continue;
        }
        if (isXmlSpace(w[i])) {
          if (skipDepth_ == 0) space_ = true;
          ++i;
          continue;
        }
        size_t j = i;
        while (j < w.size() && w[j] != '<' && !isXmlSpace(w[j])) ++j;
        if (skipDepth_ == 0) {
          // Leading whitespace right after a start tag is indentation; elsewhere it separates.
          if (space_ && (textStarted_ || last_ != Last::kStartTag)) {
            closePending();
            out_.put(' ');
          }
          // A U+FEFF that would start the output (after a comment that went) would read as a
          // byte-order mark next time: the comment stays, emptied.
          if (last_ == Last::kNone && !textStarted_ && !space_ &&
              w.substr(i).starts_with("\xEF\xBB\xBF"))
            out_.write("<!---->");
          closePending();
          out_.write(w.substr(i, j - i));
          space_ = false;
          textStarted_ = true;
        }
        i = j;
      }
      in_.skip(i);
      if (i < w.size()) return Error();
    }
  }

  Error markup() {
    int next = in_.peek(1);
    if (next != '!' && next != '?') return next == '/' ? endTag() : startTag();
    if (in_.startsWith("<!--")) {
      in_.skip(4);
      if (!passUntil(in_, nullptr, "-->")) return Error("unterminated comment");
      return Error();
    }
    if (in_.startsWith("<![CDATA[")) {
      // (Inside an element that goes, its whitespace goes with it.)
      if (skipDepth_ > 0) {
        return passUntil(in_, nullptr, "]]>") ? Error() : Error("unterminated CDATA section");
      }
      flushSpace(false);
      closePending();
      last_ = Last::kOther;
      return passUntil(in_, &out_, "]]>") ? Error() : Error("unterminated CDATA section");
    }
    if (in_.startsWith("<?")) return instruction();
    if (in_.startsWith("<!")) return doctype();
    if (in_.peek(1) == '/') return endTag();
    return startTag();
  }

  Error instruction() {
    std::string pi;
    Error err;
    if (!readUntil(in_, pi, "?>", err)) return err;
    // An XML declaration that names UTF-8 (or nothing) tells an SVG reader nothing new. (What
    // goes leaves the whitespace around it waiting, as a comment does.)
    if (dialect_ == Dialect::kSVG && pi.starts_with("<?xml") && pi.size() > 5 &&
        isXmlSpace(pi[5])) {
      std::string lower;
      for (char c : pi) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      if (lower.find("encoding") == std::string::npos || lower.find("utf-8") != std::string::npos) {
        return Error();
      }
    }
    if (skipDepth_ > 0) return Error();
    flushSpace(false);
    closePending();
    out_.write(pi);
    last_ = Last::kOther;
    return Error();
  }

  Error doctype() {
    // A declaration may hold an internal subset in brackets, with quoted strings and comments.
    std::string decl;
    int depth = 0;
    char quote = 0;
    for (;;) {
      int c = in_.get();
      if (c < 0) return Error("unterminated declaration");
      if (!appendCapped(decl, static_cast<char>(c), kMaxHeld)) return tooLong("declaration");
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = static_cast<char>(c);
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        --depth;
      } else if (c == '>' && depth <= 0) {
        break;
      }
    }
    if (skipDepth_ > 0) return Error();
    // SVG readers ignore the document type unless it declares entities.
    if (dialect_ == Dialect::kSVG && decl.find('[') == std::string::npos) return Error();
    flushSpace(false);
    closePending();
    out_.write(decl);
    last_ = Last::kOther;
    return Error();
  }

  Error endTag() {
    in_.skip(2);
    if (Error err = readName(in_, name_)) return err;
    skipSpace(in_);
    if (in_.get() != '>') return Error("unterminated end tag");
    if (skipDepth_ > 0) {
      // The whitespace before an element that goes waits for what follows it.
      --skipDepth_;
      return Error();
    }
    flushSpace(true);
    if (preserveDepth_ > 0) --preserveDepth_;
    bool omitted = false;
    if (overflow_ > 0) {
      --overflow_;
    } else if (!stack_.empty()) {
      omitted = stack_.back().omitted;
      stack_.pop_back();
    }
    if (omitted) return Error();
    if (open_ && name_ == openName_) {
      out_.write("/>");
      open_ = false;
    } else {
      closePending();
      out_.write("</");
      out_.write(name_);
      out_.put('>');
    }
    last_ = Last::kEndTag;
    return Error();
  }

  Error startTag() {
    in_.skip();
    if (Error err = readTag(in_, tag_)) return err;
    if (skipDepth_ > 0) {
      if (!tag_.selfClosing) ++skipDepth_;
      return Error();
    }
    if (dialect_ == Dialect::kSVG &&
        (tag_.name == "metadata" || isEditorName(tag_.name) || editorOwned(tag_.name))) {
      if (!tag_.selfClosing) skipDepth_ = 1;
      return Error();
    }
    Open self;
    if (!stack_.empty()) {
      const Open& parent = stack_.back();
      self.reusable = parent.reusable;
      self.inherited = parent.inherited;
      self.spacePreserve = parent.spacePreserve;
    }
    for (const Attribute& attr : tag_.attrs) {
      if (attr.name == "xml:space") self.spacePreserve = attr.value == "preserve";
    }
    self.reusable = self.reusable || isReferencedContainer(tag_.name);
    self.defs = tag_.name == "defs";
    self.group = tag_.name == "switch" || tag_.name == "a";
    bool optimise = dialect_ == Dialect::kSVG && doc_.known && doc_.plain && overflow_ == 0;
    if (optimise && !stack_.empty() && stack_.back().defs && isUnreferencedDefinition()) {
      // Definitions that nothing refers to are never drawn.
      if (!tag_.selfClosing) skipDepth_ = 1;
      return Error();
    }
    if (dialect_ == Dialect::kSVG) {
      std::vector<Attribute> kept;
      kept.reserve(tag_.attrs.size());
      for (Attribute& attr : tag_.attrs) {
        if (isEditorName(attr.name) || editorOwned(attr.name)) continue;
        if (doc_.known && attr.name.starts_with("xmlns:") &&
            !doc_.prefixes.contains(attr.name.substr(6)))
          continue;
        minifySVGAttribute(attr, settings_);
        if (isDefaultAttribute(tag_.name, attr)) continue;
        if (doc_.known && !doc_.attrSelectors && !doc_.background) {
          // enable-background does nothing anywhere; a style sheet without attribute
          // selectors cannot tell it was there.
          if (attr.name == "enable-background") continue;
          if (attr.name == "style" && !dropDeclaration(attr.value, "enable-background")) continue;
        }
        kept.push_back(std::move(attr));
      }
      tag_.attrs.swap(kept);
      if (optimise) tidyProperties(self);
    }
    // A group with nothing left to say about its content goes, and its content takes its place.
    if (optimise && tag_.name == "g" && tag_.attrs.empty() &&
        !(!stack_.empty() && stack_.back().group)) {
      if (tag_.selfClosing) return Error();
      self.omitted = true;
      push(self);
      return Error();
    }
    // (Whitespace before a tag that goes waits, as around a comment.)
    flushSpace(false);
    closePending();
    out_.put('<');
    out_.write(tag_.name);
    for (Attribute& attr : tag_.attrs) writeAttribute(out_, attr);
    if (tag_.selfClosing) {
      out_.write("/>");
      last_ = Last::kEndTag;
      return Error();
    }
    // (A style element of SVG reads through its own end tag.)
    if (!(dialect_ == Dialect::kSVG && tag_.name == "style")) push(self);
    last_ = Last::kStartTag;
    // Whitespace inside an element marked xml:space="preserve" is content.
    if (preserveDepth_ > 0) {
      ++preserveDepth_;
    } else {
      // In SVG whitespace is content only in text: elsewhere it never renders.
      bool textual = tag_.name == "text" || tag_.name == "title" || tag_.name == "desc";
      if (self.spacePreserve && (dialect_ == Dialect::kXML || textual)) preserveDepth_ = 1;
      // A script's line ends can end its statements and comments: its text stays as written.
      if (dialect_ == Dialect::kSVG && tag_.name == "script") preserveDepth_ = 1;
    }
    if (dialect_ == Dialect::kSVG && tag_.name == "style") {
      if (preserveDepth_ > 0) --preserveDepth_;
      return styleElement();
    }
    open_ = true;
    openName_ = tag_.name;
    return Error();
  }

  // A style element's text (plain or in a CDATA section) goes through the CSS minifier.
  Error styleElement() {
    std::string body;
    Error err;
    if (!readUntil(in_, body, "</", err)) return err;
    body.resize(body.size() - 2);
    std::string css = body;
    bool cdata = false;
    // A CDATA section with anything but blanks around it is written as it stands.
    bool keep = false;
    size_t a = css.find("<![CDATA[");
    if (a != std::string::npos) {
      size_t b = css.find("]]>", a);
      keep = css.find_first_not_of(" \t\r\n") != a || b == std::string::npos ||
             css.find_first_not_of(" \t\r\n", b + 3) != std::string::npos;
      if (!keep) {
        css = css.substr(a + 9, b - a - 9);
        cdata = true;
      }
    }
    std::string min;
    if (keep || css.find('<') != std::string::npos ||
        (!cdata && css.find('&') != std::string::npos) || minifyCSSText(css, min, settings_)) {
      min = body;
      cdata = false;
    } else if (cdata &&
               (min.find('<') != std::string::npos || min.find('&') != std::string::npos)) {
      min = "<![CDATA[" + min + "]]>";
    }
    if (min.empty()) {
      out_.write("/>");
      Error e = closeStyle();
      last_ = Last::kEndTag;
      return e;
    }
    out_.put('>');
    out_.write(min);
    out_.write("</");
    Error e = closeStyle();
    out_.write(name_);
    out_.put('>');
    last_ = Last::kEndTag;
    return e;
  }

  // Reads the rest of the style element's end tag (its "</" is consumed).
  Error closeStyle() {
    if (Error err = readName(in_, name_)) return err;
    skipSpace(in_);
    if (in_.get() != '>') return Error("unterminated end tag");
    return Error();
  }

  enum class Last { kNone, kStartTag, kEndTag, kOther };

  // An open element, as far as its descendants' properties and its end tag are concerned.
  struct Open {
    bool omitted = false;   // its tags are left out
    bool reusable = false;  // drawn where something refers to it, inheriting from there
    bool defs = false;
    bool group = false;          // a switch or link, whose children count one by one
    uint64_t inherited = 0;      // inherited properties set here or above
    bool spacePreserve = false;  // xml:space="preserve" holds here
    std::vector<std::pair<int, std::string>> values;  // inherited properties set here
  };

  // The value that the nearest element above sets for the inherited property `bit`; null when
  // none does, with `unknown` telling whether a style that was not looked into might have.
  const std::string* inheritedValue(int bit, bool& unknown) const {
    for (size_t i = stack_.size(); i-- > 0;) {
      for (const auto& [b, v] : stack_[i].values) {
        if (b == bit) return &v;
      }
    }
    unknown = !stack_.empty() && (stack_.back().inherited & (uint64_t{1} << bit)) != 0;
    return nullptr;
  }

  void push(const Open& o) {
    if (stack_.size() < kMaxOpen) {
      stack_.push_back(o);
    } else {
      ++overflow_;
    }
  }

  // True for a name in an editor's private namespace, or the declaration of one.
  bool editorOwned(std::string_view name) const {
    if (doc_.editors.empty()) return false;
    if (name.starts_with("xmlns:")) return doc_.editors.contains(std::string(name.substr(6)));
    size_t colon = name.find(':');
    return colon != std::string_view::npos &&
           doc_.editors.contains(std::string(name.substr(0, colon)));
  }

  const Attribute* attribute(std::string_view name) const {
    for (const Attribute& a : tag_.attrs) {
      if (a.name == name) return &a;
    }
    return nullptr;
  }

  // A child of defs that nothing refers to by its id (style sheets and scripts aside, which a
  // plain document has none of). Elements that work by name rather than id stay.
  bool isUnreferencedDefinition() const {
    static const std::unordered_set<std::string_view> kById = {
        "linearGradient", "radialGradient", "filter", "clipPath", "mask",   "pattern", "symbol",
        "marker",         "path",           "g",      "rect",     "circle", "ellipse", "line",
        "polyline",       "polygon",        "image",  "text",     "use"};
    if (!kById.contains(tag_.name)) return false;
    const Attribute* id = attribute("id");
    return !id || (!doc_.external && !doc_.refs.contains(id->value));
  }

  // In a plain document: ids that nothing refers to go; a style's declarations replace the
  // attributes they override; properties at their initial value go where nothing above could
  // have set them otherwise; a short style becomes attributes. `self` learns what this element
  // sets for its descendants.
  void tidyProperties(Open& self) {
    std::vector<Attribute> attrs;
    std::vector<Decl> decls;
    bool styled = false, plainStyle = true;
    for (Attribute& a : tag_.attrs) {
      if (a.name == "id" && !doc_.external && !doc_.refs.contains(a.value)) continue;
      if (a.name == "id") self.reusable = true;
      if (a.name == "style") {
        styled = true;
        plainStyle = splitStyle(a.value, decls);
        if (!plainStyle) attrs.push_back(std::move(a));
        continue;
      }
      attrs.push_back(std::move(a));
    }
    if (styled && !plainStyle) {
      // A style that is not plain may set anything for the descendants.
      decls.clear();
      self.inherited = ~uint64_t{0};
    }
    // The style's declarations win over attributes of the same name.
    std::vector<Decl> kept;
    for (Decl& d : decls) {
      if (d.name.starts_with("-inkscape-")) continue;
      std::erase_if(attrs, [&](const Attribute& a) { return a.name == d.name; });
      std::erase_if(kept, [&](const Decl& k) { return k.name == d.name; });
      kept.push_back(std::move(d));
    }
    // A declaration's value as an attribute writes it, so that a value compares alike in either
    // form (stroke-width:1px as 1).
    auto asAttribute = [&](std::string_view name, std::string_view value) {
      Attribute a{std::string(name), std::string(value)};
      minifySVGAttribute(a, settings_);
      return a.value;
    };
    auto redundant = [&](std::string_view name, std::string_view written) {
      std::string value = asAttribute(name, written);
      Property p = propertyOf(name);
      if (!p.presentation) return false;
      if (p.inherited && p.bit >= 0) {
        // The same value as the element inherits anyway: the nearest one above, or the
        // initial value where none sets it.
        bool unknown = false;
        const std::string* above = inheritedValue(p.bit, unknown);
        bool same =
            !self.reusable &&
            (above ? *above == value : !unknown && !p.initial.empty() && value == p.initial);
        if (!same) {
          self.inherited |= uint64_t{1} << p.bit;
          self.values.emplace_back(p.bit, std::string(value));
        }
        return same;
      }
      return !p.initial.empty() && value == p.initial;
    };
    std::erase_if(attrs, [&](const Attribute& a) { return irrelevant(doc_, tag_.name, a.name); });
    std::erase_if(kept, [&](const Decl& d) { return irrelevant(doc_, tag_.name, d.name); });
    std::erase_if(attrs, [&](const Attribute& a) { return redundant(a.name, a.value); });
    std::erase_if(kept, [&](const Decl& d) { return redundant(d.name, d.value); });
    bool allPresentation = true;
    for (const Decl& d : kept) allPresentation = allPresentation && propertyOf(d.name).presentation;
    if (allPresentation && kept.size() <= 3) {
      for (Decl& d : kept) {
        std::string value = asAttribute(d.name, d.value);
        attrs.push_back({std::move(d.name), std::move(value)});
      }
    } else if (!kept.empty()) {
      std::string style;
      for (const Decl& d : kept) {
        if (!style.empty()) style.push_back(';');
        style += d.name + ":" + d.value;
      }
      attrs.push_back({"style", std::move(style)});
    }
    tag_.attrs.swap(attrs);
  }

  Reader& in_;
  Writer& out_;
  const Settings& settings_;
  Dialect dialect_;
  Tag tag_;
  std::string name_;
  std::string openName_;
  bool open_ = false;
  bool space_ = false;
  bool textStarted_ = false;
  Last last_ = Last::kNone;
  size_t skipDepth_ = 0;
  size_t preserveDepth_ = 0;
  const Document& doc_;
  std::vector<Open> stack_;
  size_t overflow_ = 0;  // open elements past kMaxOpen, not followed
  static constexpr size_t kMaxOpen = 4096;
};

Error runMarkup(std::istream& input, std::ostream& output, const Settings& settings, Dialect d) {
  Document doc;
  if (d != Dialect::kSVG) {
    Reader in(input);
    Writer out(output);
    Markup markup(in, out, settings, d, doc);
    Error err = markup.run();
    return finishWith(in, err, out);
  }
  // An SVG document is looked over first when it is small enough to hold.
  std::string head(kScanLimit, '\0');
  input.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(input.gcount()));
  bool whole = !input.bad() && input.eof();
  if (whole) doc = scanDocument(head);
  if (settings.inPage) doc.plain = doc.styledOnly = false;
  // The structural pass holds the document twice and a tree of it: only for drawings of up to
  // 1 MiB, within the memory the minifier keeps to.
  bool restructure =
      doc.known && (doc.plain || doc.styledOnly) && !doc.external && head.size() <= kTreeLimit;
  std::istream::iostate bad = input.bad() ? std::ios::badbit : std::ios::goodbit;
  ChainBuf chain(std::move(head), input);
  std::istream joined(&chain);
  joined.setstate(bad);
  Reader in(joined);
  if (!restructure) {
    Writer out(output);
    Markup markup(in, out, settings, d, doc);
    Error err = markup.run();
    if (!err && chain.bad()) err = Error("read error");
    return finishWith(in, err, out);
  }
  // A plain document (or one with style sheets only), held whole, is written once more with
  // its structure tidied.
  std::ostringstream held;
  Error err;
  {
    Writer out(held);
    Markup markup(in, out, settings, d, doc);
    err = markup.run();
    if (!err && chain.bad()) err = Error("read error");
    err = finishWith(in, err, out);
  }
  std::string text = std::move(held).str();
  if (!err) restructureSVG(text, doc.plain);
  // What one pass does can let another find more (a definition that only a dropped one used):
  // the output is minified again until nothing changes, so that a second run changes nothing.
  for (int round = 0; round < kMaxRounds && !err; ++round) {
    Document again = scanDocument(text);
    if (!again.known || !(again.plain || again.styledOnly) || again.external) break;
    std::istringstream from(text);
    std::ostringstream to;
    Reader rin(from);
    {
      Writer rout(to);
      Markup markup(rin, rout, settings, d, again);
      if (finishWith(rin, markup.run(), rout)) break;
    }
    std::string next = std::move(to).str();
    restructureSVG(next, again.plain);
    if (next == text) break;
    text = std::move(next);
  }
  Writer out(output);
  out.write(text);
  Error written = out.finish();
  return err ? err : written;
}

}  // namespace

}  // namespace zoze::minify::xml

namespace zoze::minify {

using xml::Dialect;
using xml::runMarkup;

Error minifyXML(std::istream& in, std::ostream& out, const Settings& settings) {
  return runMarkup(in, out, settings, Dialect::kXML);
}

Error minifySVG(std::istream& in, std::ostream& out, const Settings& settings) {
  return runMarkup(in, out, settings, Dialect::kSVG);
}

}  // namespace zoze::minify
