// The XML tokenizer (xml_tokenizer.h).
#include "minifier/xml_tokenizer.h"

#include <cstring>

#include "minifier/chars.h"

namespace zoze::minify::xml {

bool isNameChar(int c) {
  return c >= 0 && !isXmlSpace(c) && c != '>' && c != '/' && c != '=' && c != '<' && c != '"' &&
         c != '\'' && c != '?' && c != '!';
}

// Skips (or copies to `out`) everything up to and including `end`; false when the input ends
// first.
bool passUntil(Reader& in, Writer* out, std::string_view end) {
  for (;;) {
    std::string_view w = in.window();
    if (w.empty()) return false;
    const void* hit = std::memchr(w.data(), end[0], w.size());
    size_t n = hit ? static_cast<size_t>(static_cast<const char*>(hit) - w.data()) : w.size();
    if (out) out->write(w.substr(0, n));
    in.skip(n);
    if (!hit) continue;
    if (in.startsWith(end)) {
      if (out) out->write(end);
      in.skip(end.size());
      return true;
    }
    if (out) out->put(static_cast<char>(in.peek()));
    in.skip();
  }
}

// Reads everything up to and including `end` into `text`; false at the end of input or when the
// text passes kMaxHeld.
bool readUntil(Reader& in, std::string& text, std::string_view end, Error& err) {
  for (;;) {
    if (in.startsWith(end)) {
      text.append(end);
      in.skip(end.size());
      return true;
    }
    int c = in.get();
    if (c < 0) {
      err = Error("unterminated markup");
      return false;
    }
    if (!appendCapped(text, static_cast<char>(c), kMaxHeld)) {
      err = tooLong("markup");
      return false;
    }
  }
}

void skipSpace(Reader& in) {
  while (isXmlSpace(in.peek())) in.skip();
}

Error readName(Reader& in, std::string& name) {
  name.clear();
  while (isNameChar(in.peek())) {
    if (!appendCapped(name, static_cast<char>(in.get()), kMaxHeld)) return tooLong("name");
  }
  if (name.empty()) return Error("expected a name");
  return Error();
}

// Reads a start tag after its "<".
Error readTag(Reader& in, Tag& tag) {
  tag.attrs.clear();
  tag.selfClosing = false;
  if (Error err = readName(in, tag.name)) return err;
  size_t total = 0;
  for (;;) {
    bool spaced = isXmlSpace(in.peek());
    skipSpace(in);
    int c = in.peek();
    if (c == '>') {
      in.skip();
      return Error();
    }
    if (c == '/' && in.peek(1) == '>') {
      in.skip(2);
      tag.selfClosing = true;
      return Error();
    }
    if (c < 0) return Error("unterminated tag");
    if (!spaced) return Error("expected a blank between attributes");
    Attribute attr;
    if (Error err = readName(in, attr.name)) return err;
    skipSpace(in);
    if (in.get() != '=') return Error("expected '=' after attribute name");
    skipSpace(in);
    int quote = in.get();
    if (quote != '"' && quote != '\'') return Error("expected a quoted attribute value");
    for (;;) {
      // Runs up to the quote are copied in one go.
      std::string_view w = in.window();
      if (w.empty()) return Error("unterminated attribute value");
      size_t n = 0;
      while (n < w.size() && w[n] != quote && w[n] != '<') ++n;
      if (attr.value.size() + n > kMaxHeld) return tooLong("attribute value");
      attr.value.append(w.substr(0, n));
      in.skip(n);
      if (n == w.size()) continue;
      if (w[n] == '<') return Error("'<' in attribute value");
      in.skip();
      break;
    }
    // Each attribute costs its texts and its record.
    total += attr.name.size() + attr.value.size() + sizeof(Attribute);
    if (total > kMaxHeld) return tooLong("tag");
    tag.attrs.push_back(std::move(attr));
  }
}

}  // namespace zoze::minify::xml
