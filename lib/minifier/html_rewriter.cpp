// The HTML minifier's rewriter: it reads the document in one streaming pass after the WHATWG
// states that matter here (data, tags and attributes, comments, the doctype, raw text and RCDATA
// elements, script data with its escapes), with html_tokenizer.h for tags, and writes each token
// in its shortest equivalent form. A run of whitespace becomes one blank, since a style sheet may
// lay out any element inline; it goes only where the document's structure keeps it from
// rendering (before the body's content, after the body, between the parts of tables and select
// lists), and stays as it stands in pre and textarea.
// Embedded style sheets, scripts, SVG and MathML go through the minifier registry by their media
// type.

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "minifier/chars.h"
#include "minifier/html.h"
#include "minifier/html_tables.h"
#include "minifier/html_tokenizer.h"
#include "minifier/minifier.h"
#include "minifier/stream.h"

namespace zoze::minify::html {

namespace {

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

// The HTML minifier's writer. A "&" or "<" of text waits for the byte written after it, which
// decides whether it must be a reference ("&amp;" before a letter, a digit or "#", "&lt;" before
// a letter, "/", "!" or "?"): what a dropped comment or left-out tag brings together is judged
// as it is written, and a second pass finds the same.
//
// End tags and blanks that only the end of the document may still take away wait in `defer`:
// they are written before whatever comes next, and dropped when nothing does.
//
// Text that ends in what could still grow into a reference ("&gr") must not meet more text
// that would complete it ("ave;") where markup between them went: `join` keeps them apart with
// an empty comment.
class TextWriter {
 public:
  explicit TextWriter(std::ostream& out) : out_(out) {}
  void put(char c) {
    flush();
    settle(c);
    emit(std::string_view(&c, 1));
  }
  void write(std::string_view s) {
    if (s.empty()) return;
    flush();
    settle(s[0]);
    emit(s);
  }
  void hold(char c) {
    flush();
    settle(c);
    held_ = c;
  }
  void defer(std::string_view s) {
    if (s.empty()) return;
    settle(s[0]);
    deferred_.append(s);
  }
  /// Text that did not follow what was written before it in the input starts with `first`.
  void join(char first) {
    if (openRef_ && !held_ && deferred_.empty() &&
        (isAsciiAlnum(static_cast<unsigned char>(first)) || first == '#' || first == ';'))
      emit("<!---->");
  }
  Error finish() {
    settle(0);
    return out_.finish();
  }

 private:
  void flush() {
    if (deferred_.empty()) return;
    std::string d;
    d.swap(deferred_);
    emit(d);
  }

  void settle(char next) {
    if (!held_) return;
    char h = held_;
    held_ = 0;
    unsigned char n = static_cast<unsigned char>(next);
    if (h == '&') {
      emit(isAsciiAlnum(n) || n == '#' ? "&amp;" : "&");
    } else {
      emit(isAsciiLetter(n) || n == '/' || n == '!' || n == '?' ? "&lt;" : "<");
    }
  }

  // Writes `s`, keeping track of whether the output ends in "&" and name characters.
  void emit(std::string_view s) {
    out_.write(s);
    size_t i = s.size();
    while (i > 0 && (isAsciiAlnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '#')) --i;
    if (i > 0) {
      openRef_ = s[i - 1] == '&';
      refLength_ = s.size() - i;
    } else {
      refLength_ += s.size();
    }
    // (No reference name is that long.)
    if (refLength_ > 40) openRef_ = false;
  }

  Writer out_;
  char held_ = 0;
  std::string deferred_;
  bool openRef_ = false;  // the output ends in "&" and name characters
  size_t refLength_ = 0;  // ... this many
};

// The open elements that decide whether whitespace between tags can render.
enum class Frame : unsigned char { kTable, kRowGroup, kRow, kColgroup, kCell, kSelect };

// Deeper nesting than this is not followed: whitespace inside it is kept.
constexpr size_t kMaxFrames = 4096;

// Embedded content (scripts, style sheets, SVG, MathML) longer than this is written as it
// stands rather than held for its minifier.
constexpr size_t kMaxEmbedded = kMaxHeld / 4;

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
        afterMarkup_ = true;
        if (Error err = markup()) return err;
        if (plaintext_) return copyRest();
        continue;
      }
      text();
    }
  }

  // The first text after markup: markup that went must not join it to the text before.
  void startText(char first) {
    if (!afterMarkup_) return;
    afterMarkup_ = false;
    out_.join(first);
  }

  // Writes whatever waits before content that renders: a held end tag.
  void beforeContent() {
    if (!pendingEnd_.empty()) releasePendingEnd(true);
    pendingBody_ = false;
  }

  // True where whitespace between tags never renders, whatever the style: before the body's
  // content (it lands in the head or before it, or starts the body) and directly inside table
  // structure and select lists. (Whitespace at the end of the document goes as well.)
  bool structural() const {
    if (inHead_) return true;
    if (frames_.empty()) return false;
    Frame top = frames_.back();
    return top != Frame::kCell;
  }

  // Whitespace in the input: remembered as one blank, with whether it may go before a tag.
  void noteSpace() {
    if (!pendingSpace_) droppable_ = structural();
    pendingSpace_ = true;
  }

  // Writes the blank that waits before text (`tag` false) or before a tag. Before a tag a blank
  // in a structural place goes; before text only one in the head does, where text starts the
  // body.
  void spaceBefore(bool tag) {
    if (!pendingSpace_) return;
    pendingSpace_ = false;
    if (tag ? droppable_ : inHead_) return;
    beforeContent();
    out_.put(' ');
  }

  void text() {
    if (preDepth_ > 0 || settings_.keepWhitespace) {
      spaceBefore(false);
      beforeContent();
      for (;;) {
        std::string_view w = in_.window();
        if (w.empty()) return;
        size_t n = w.find('<');
        if (n == std::string_view::npos) n = w.size();
        if (n == 0) return;
        startText(w[0]);
        out_.write(w.substr(0, n));
        in_.skip(n);
        inHead_ = false;
      }
    }
    for (;;) {
      int c = in_.peek();
      if (c < 0 || c == '<') return;
      if (isHtmlSpace(c)) {
        in_.get();
        noteSpace();
        continue;
      }
      spaceBefore(false);
      beforeContent();
      inHead_ = false;
      if (c == '&') {
        // (A reference's text continues nothing before it.)
        afterMarkup_ = false;
        textRef();
        continue;
      }
      std::string_view w = in_.window();
      size_t n = 0;
      while (n < w.size() && w[n] != '<' && w[n] != '&' &&
             !isHtmlSpace(static_cast<unsigned char>(w[n])))
        ++n;
      startText(w[0]);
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
    if (c == '&' && (isAsciiAlnum(in_.peek(len)) || in_.peek(len) == '#')) c = -1;
    if (c == '&') {
      in_.skip(len);
      out_.hold('&');
      return;
    }
    in_.get();
    if (c < 0 && !isAsciiAlnum(in_.peek()) && in_.peek() != '#') {
      // A bare "&": what is written after it decides whether it needs to be a reference.
      out_.hold('&');
      return;
    }
    if (c < 0 || c == '<') {
      // The start of a reference that stays as written.
      out_.put('&');
      return;
    }
    in_.skip(len - 1);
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
        if (kept.size() >= kMaxHeld) return fail("comment too long");
        kept.push_back(static_cast<char>(c));
      }
      if (c == '>' && dashes >= 2) {
        if (keep) {
          spaceBefore(true);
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
      if (!tok_.skipPast(">")) return fail("unterminated comment");
      return Error();
    }
    if (c1 == '?') {
      in_.skip(2);
      if (!tok_.skipPast(">")) return fail("unterminated comment");
      return Error();
    }
    if (c1 == '/') {
      int c2 = in_.peek(2);
      if (isAsciiLetter(c2)) {
        Tag tag;
        if (Error err = tok_.readTag(tag, 2)) return err;
        endTag(tag);
        return Error();
      }
      if (c2 == '>') {
        in_.skip(3);
        return Error();
      }
      if (c2 < 0) return textLt();
      in_.skip(2);
      if (!tok_.skipPast(">")) return fail("unterminated comment");
      return Error();
    }
    if (isAsciiLetter(c1)) {
      Tag tag;
      if (Error err = tok_.readTag(tag, 1)) return err;
      return startTag(tag);
    }
    return textLt();
  }

  // A "<" that starts no tag is text; whether it is written as a reference waits for what is
  // written after it.
  Error textLt() {
    in_.get();
    afterMarkup_ = false;
    if (preDepth_ == 0) spaceBefore(false);
    beforeContent();
    inHead_ = false;
    out_.hold('<');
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
      if (isHtmlSpace(static_cast<unsigned char>(ch))) {
        space = true;
        continue;
      }
      if (space && ch != '>') collapsed.push_back(' ');
      space = false;
      collapsed.push_back(ch);
    }
    if (standardsDoctype(collapsed)) collapsed = "<!doctype html>";
    pendingSpace_ = false;
    // (One after content settles what waits, in its place.)
    beforeContent();
    out_.write(collapsed);
    return Error();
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
      if (isHtmlSpace(static_cast<unsigned char>(ch)) || ch == '"' || ch == '\'' || ch == '=' ||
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
      // A name that starts with "=" came after a "/": after a blank alone it would read as
      // the value of the attribute before it.
      out_.write(a.name[0] == '=' ? " /" : " ");
      out_.write(a.name);
      if (!a.hasValue || value.empty()) continue;
      if (isBooleanAttr(a.lname) && equalFold(trimHtmlSpace(value), a.lname)) continue;
      out_.put('=');
      writeAttrValue(value);
    }
    out_.put('>');
  }

  static std::string collapseSpace(std::string_view v) {
    std::string r;
    bool space = false;
    for (char ch : v) {
      if (isHtmlSpace(static_cast<unsigned char>(ch))) {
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
  // Returns true when the held end tag had to be written before `next`. (One that had to be
  // written whatever followed stays so.)
  bool settlePendingEnd(const Tag& next, bool isEnd) {
    if (pendingEnd_.empty()) return false;
    bool omit = !pendingEndKept_ && (isEnd ? endOmittedBeforeEnd(pendingEnd_, next.lname)
                                           : endOmittedBefore(pendingEnd_, next.lname));
    // Table structure goes only where the next tag closes it as well (the next reading then
    // sees the same structure): an end tag of table structure that is open, or a start tag
    // that ends a column group.
    if (omit && isFrameTag(pendingEnd_)) {
      omit = isEnd ? isFrameTag(next.lname) && frameAt(next.lname) != kNoFrame
                   : pendingEnd_ != "colgroup" || next.lname == "colgroup" ||
                         next.lname == "caption" || next.lname == "thead" ||
                         next.lname == "tbody" || next.lname == "tfoot" || next.lname == "tr";
    }
    releasePendingEnd(!omit);
    return !omit;
  }

  // The held end tag is settled: written or left out, after the blank that waited before it
  // (content of the element either way). Only at the end of the document do both go.
  // Before another optional end tag that is held in turn, it waits with that one for the end
  // of the document, which takes away all of them.
  void releasePendingEnd(bool write) {
    std::string s = pendingEndSpace_ ? " " : "";
    if (write) s += "</" + pendingEndName_ + ">";
    if (deferEnds_) {
      out_.defer(s);
    } else {
      out_.write(s);
    }
    pendingEnd_.clear();
    pendingEndSpace_ = false;
    pendingEndKept_ = false;
  }

  // Keeps the table and select structure that decides where whitespace is structural. Left-out
  // end tags are implied as a parser implies them: a row closes the open cell and row, a cell
  // the open cell.
  void openFrame(std::string_view n) {
    auto popWhile = [&](std::initializer_list<Frame> kinds) {
      while (!frames_.empty() &&
             std::find(kinds.begin(), kinds.end(), frames_.back()) != kinds.end())
        frames_.pop_back();
    };
    Frame f;
    if (n == "table") {
      f = Frame::kTable;
    } else if (n == "thead" || n == "tbody" || n == "tfoot") {
      popWhile({Frame::kCell, Frame::kRow, Frame::kRowGroup, Frame::kColgroup});
      f = Frame::kRowGroup;
    } else if (n == "tr") {
      popWhile({Frame::kCell, Frame::kRow, Frame::kColgroup});
      f = Frame::kRow;
    } else if (n == "td" || n == "th") {
      popWhile({Frame::kCell});
      f = Frame::kCell;
    } else if (n == "caption") {
      f = Frame::kCell;
    } else if (n == "colgroup") {
      f = Frame::kColgroup;
    } else if (n == "select" || n == "datalist") {
      // A select inside a select closes it.
      if (!frames_.empty() && frames_.back() == Frame::kSelect) {
        frames_.pop_back();
        return;
      }
      f = Frame::kSelect;
    } else {
      return;
    }
    if (frames_.size() < kMaxFrames) frames_.push_back(f);
  }

  static constexpr size_t kNoFrame = static_cast<size_t>(-1);

  static bool isFrameTag(std::string_view n) {
    for (std::string_view t :
         {"table", "thead", "tbody", "tfoot", "tr", "td", "th", "caption", "colgroup"}) {
      if (n == t) return true;
    }
    return false;
  }

  // Where the end tag `n` closes open table or select structure, or kNoFrame.
  size_t frameAt(std::string_view n) const {
    Frame f;
    if (n == "table") {
      f = Frame::kTable;
    } else if (n == "thead" || n == "tbody" || n == "tfoot") {
      f = Frame::kRowGroup;
    } else if (n == "tr") {
      f = Frame::kRow;
    } else if (n == "td" || n == "th" || n == "caption") {
      f = Frame::kCell;
    } else if (n == "colgroup") {
      f = Frame::kColgroup;
    } else if (n == "select" || n == "datalist") {
      f = Frame::kSelect;
    } else {
      return kNoFrame;
    }
    // Only within the innermost table: an end tag that matches nothing open there is ignored.
    for (size_t i = frames_.size(); i-- > 0;) {
      if (frames_[i] == f) return i;
      if (frames_[i] == Frame::kTable || frames_[i] == Frame::kSelect) return kNoFrame;
    }
    return kNoFrame;
  }

  void closeFrame(std::string_view n) {
    size_t at = frameAt(n);
    if (at != kNoFrame) frames_.resize(at);
  }

  Error startTag(Tag& tag) {
    const std::string& n = tag.lname;
    bool implied = (n == "html" || n == "head" || n == "body") && tag.attrs.empty() &&
                   !settings_.keepDocumentTags;
    // A left-out document tag decides nothing: the whitespace and the held end tag before it
    // wait for what comes next, as before a left-out end tag.
    if (!implied) {
      spaceBefore(true);
      settlePendingEnd(tag, false);
    }
    if (pendingBody_) {
      // Without its start tag these would land in the head.
      if (isMetadata(n)) writeStartTag(bodyTag_);
      pendingBody_ = false;
    }
    if (!isMetadata(n) && n != "html" && n != "head" && n != "body") inHead_ = false;
    if (implied) {
      // The document tags are implied by what follows them.
      if (n == "body") {
        pendingBody_ = true;
        bodyTag_ = tag;
      }
      return Error();
    }
    if (n == "svg" || n == "math") return foreign(tag);
    writeStartTag(tag);
    openFrame(n);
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
    if ((n == "html" || n == "head" || n == "body") && !settings_.keepDocumentTags) {
      // Implied as well: a parser puts whatever follows them where it would be without them, so
      // the whitespace and the held end tag before them wait for what comes next.
      return;
    }
    // An end tag of table structure that closes nothing open there is ignored by a parser:
    // it goes, and decides nothing either.
    // (Inside a select, a cell's or row's end tag may still close the select and the cell.)
    if (isFrameTag(n) && frames_.size() < kMaxFrames && frameAt(n) == kNoFrame &&
        std::find(frames_.begin(), frames_.end(), Frame::kSelect) == frames_.end() &&
        !settings_.keepEndTags)
      return;
    bool optional = isOptionalEnd(n) && !settings_.keepEndTags;
    bool spaceInside = false;
    deferEnds_ = optional;
    if (optional && pendingSpace_ && !droppable_) {
      // The blank before an optional end tag waits with it: at the end of the document both
      // go, as whitespace there does. (An end tag held before the blank goes before it.)
      beforeContent();
      pendingSpace_ = false;
      spaceInside = true;
    } else {
      spaceBefore(true);
    }
    // An end tag that keeps the one before it closes something other than what that one's
    // element sits in, where the rules for leaving it out do not hold: it stays as well.
    bool kept = settlePendingEnd(tag, true);
    deferEnds_ = false;
    pendingBody_ = false;
    if ((n == "pre" || n == "listing") && preDepth_ > 0) --preDepth_;
    closeFrame(n);
    if (optional) {
      pendingEnd_ = n;
      pendingEndName_ = tag.name;
      pendingEndSpace_ = spaceInside;
      pendingEndKept_ = kept;
    } else {
      writeEndTag(tag.name);
    }
  }

  enum class Raw { Script, Style, Verbatim, Title };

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
        if (tok_.atEndTag(name)) {
          if (state != DoubleEscaped) {
            ended = true;
            break;
          }
          state = Escaped;
        } else if (kind == Raw::Script) {
          if (state == Normal && in_.peek(1) == '!' && in_.peek(2) == '-' && in_.peek(3) == '-') {
            state = Escaped;
          } else if (state == Escaped && tok_.atStartTag("script")) {
            state = DoubleEscaped;
          }
        }
      } else if (c == '-' && kind == Raw::Script && state != Normal && in_.peek(1) == '-' &&
                 in_.peek(2) == '>') {
        state = Normal;
        content.append("--");
        in_.skip(2);
      }
      content.push_back(static_cast<char>(in_.get()));
      // Plain runs are copied without the per-byte checks.
      std::string_view w = in_.window();
      size_t n = 0;
      while (n < w.size() && w[n] != '<' && w[n] != '-' && w[n] != '\n') ++n;
      content.append(w.substr(0, n));
      in_.advance(n);
      if (content.size() >= kMaxEmbedded) {
        // Too long to hold: the rest is written as it stands.
        out_.write(content);
        content.clear();
        kind = Raw::Verbatim;
      }
    }
    switch (kind) {
      case Raw::Script: {
        const Attr* type = findAttr(tag, "type");
        std::string media = type ? asciiLower(trimHtmlSpace(type->value)) : std::string();
        if (media.empty()) media = "application/javascript";
        out_.write(minifyEmbedded(media, content, "</script"));
        break;
      }
      case Raw::Style: {
        const Attr* type = findAttr(tag, "type");
        if (type && !equalFold(trimHtmlSpace(type->value), "text/css")) {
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
      if (Error err = tok_.readTag(end, 2)) return err;
      writeEndTag(tag.name);
    }
    return Error();
  }

  // Inline SVG and MathML: the whole element, through its matching end tag, goes to the
  // registry as a document of its own.
  Error foreign(const Tag& tag) {
    const std::string& n = tag.lname;
    std::string raw = tag.raw;
    bool verbatim = false;
    if (!tag.selfClosing) {
      int depth = 1;
      while (depth > 0) {
        if (raw.size() >= kMaxEmbedded) {
          // Too long to hold: the rest is written as it stands.
          if (!verbatim) beforeContent();
          verbatim = true;
          out_.write(raw);
          raw.clear();
        }
        int c = in_.peek();
        if (c < 0) break;
        if (c != '<') {
          if (raw.size() >= kMaxHeld) return fail("element too long");
          raw.push_back(static_cast<char>(in_.get()));
          continue;
        }
        if (in_.peek(1) == '!' && in_.peek(2) == '-' && in_.peek(3) == '-') {
          if (Error err = tok_.copyPast(raw, "-->")) return err;
        } else if (in_.startsWithNoCase("<![CDATA[")) {
          if (Error err = tok_.copyPast(raw, "]]>")) return err;
        } else if (tok_.atEndTag(n)) {
          bool unused = false;
          if (Error err = tok_.copyTag(raw, unused)) return err;
          --depth;
        } else if (tok_.atStartTag(n)) {
          bool self = false;
          if (Error err = tok_.copyTag(raw, self)) return err;
          if (!self) ++depth;
        } else if (isAsciiLetter(in_.peek(1)) || in_.peek(1) == '/' || in_.peek(1) == '?' ||
                   in_.peek(1) == '!') {
          bool unused = false;
          if (Error err = tok_.copyTag(raw, unused)) return err;
        } else {
          raw.push_back(static_cast<char>(in_.get()));
        }
      }
    }
    beforeContent();
    std::string_view media = n == "svg" ? "image/svg+xml" : "application/mathml+xml";
    if (verbatim) {
      out_.write(raw);
    } else if (n == "svg") {
      // The page's style sheets and scripts may use the drawing's ids and set its properties.
      std::istringstream in(raw);
      std::ostringstream svg;
      Settings page;
      page.inPage = true;
      out_.write(minifySVG(in, svg, page) ? raw : svg.str());
    } else {
      out_.write(minifyEmbedded(media, raw, ""));
    }
    return Error();
  }

  Reader in_;
  html::Tokenizer tok_{in_};
  TextWriter out_;
  const Settings& settings_;
  bool pendingSpace_ = false;  // whitespace seen and not yet written
  bool droppable_ = false;     // ... in a structural place, so it may go before a tag
  bool inHead_ = true;         // no content of the body yet
  std::vector<Frame> frames_;  // open table and select structure
  bool plaintext_ = false;
  int preDepth_ = 0;
  std::string pendingEnd_;  // an optional end tag held until the next tag shows if it is needed
  std::string pendingEndName_;
  bool afterMarkup_ = false;      // markup came since the last text
  bool pendingEndSpace_ = false;  // ... with a blank before it
  bool pendingEndKept_ = false;   // ... which must be written unless the document ends
  bool deferEnds_ = false;        // a held end tag settled now waits for the end of the document
  bool pendingBody_ = false;      // <body> left out; written if head content follows
  Tag bodyTag_;
};

}  // namespace

}  // namespace zoze::minify::html

namespace zoze::minify {

using html::HTMLMinifier;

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
