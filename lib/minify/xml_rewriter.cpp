// The XML and SVG minifiers' rewriter: one streaming pass over the tokenizer's markup that drops
// comments and insignificant whitespace, self-closes empty elements and tidies attributes. The
// SVG dialect adds shorter numbers, path data, colours and styles, and drops editor metadata.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "minify/chars.h"
#include "minify/css.h"
#include "minify/minifier.h"
#include "minify/stream.h"
#include "minify/svg.h"
#include "minify/xml_tables.h"
#include "minify/xml_tokenizer.h"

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

class Markup {
 public:
  Markup(Reader& in, Writer& out, const Settings& settings, Dialect dialect)
      : in_(in), out_(out), settings_(settings), dialect_(dialect) {}

  Error run() {
    while (in_.startsWith("\xEF\xBB\xBF")) in_.skip(3);
    for (;;) {
      int c = in_.peek();
      if (c < 0) break;
      Error err = c == '<' ? markup() : text();
      if (err) return err;
    }
    if (skipDepth_ > 0) return Error("unterminated element");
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
          space_ = true;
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
        }
        space_ = false;
        textStarted_ = true;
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
      flushSpace(false);
      if (skipDepth_ > 0) {
        return passUntil(in_, nullptr, "]]>") ? Error() : Error("unterminated CDATA section");
      }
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
    flushSpace(false);
    if (skipDepth_ > 0) return Error();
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
      if (!appendCapped(decl, static_cast<char>(c))) return tooLong("declaration");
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
      --skipDepth_;
      space_ = false;
      textStarted_ = false;
      return Error();
    }
    flushSpace(true);
    if (preserveDepth_ > 0) --preserveDepth_;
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
    flushSpace(false);
    if (dialect_ == Dialect::kSVG && (tag_.name == "metadata" || isEditorName(tag_.name))) {
      if (!tag_.selfClosing) skipDepth_ = 1;
      return Error();
    }
    closePending();
    out_.put('<');
    out_.write(tag_.name);
    for (Attribute& attr : tag_.attrs) {
      if (dialect_ == Dialect::kSVG) {
        if (isEditorName(attr.name)) continue;
        minifySVGAttribute(attr, settings_);
        if (isDefaultAttribute(tag_.name, attr)) continue;
      }
      writeAttribute(out_, attr);
    }
    if (tag_.selfClosing) {
      out_.write("/>");
      last_ = Last::kEndTag;
      return Error();
    }
    last_ = Last::kStartTag;
    // Whitespace inside an element marked xml:space="preserve" is content.
    if (preserveDepth_ > 0) {
      ++preserveDepth_;
    } else {
      for (const Attribute& attr : tag_.attrs) {
        if (attr.name == "xml:space" && attr.value == "preserve") preserveDepth_ = 1;
      }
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
};

Error runMarkup(std::istream& input, std::ostream& output, const Settings& settings, Dialect d) {
  Reader in(input);
  Writer out(output);
  Markup markup(in, out, settings, d);
  Error err = markup.run();
  return finishWith(in, err, out);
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
