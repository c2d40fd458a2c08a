// The HTML tokenizer (html_tokenizer.h).
#include "minifier/html_tokenizer.h"

#include <string>

#include "base/text.h"
#include "minifier/chars.h"

namespace zoze::minify::html {

// Reads HTML from one shared reader, a byte at a time and without backing up. The atStartTag and
// atEndTag tests only peek, so a caller can look first and then let readTag split a tag into name
// and attributes, or let copyTag and copyPast append source text to a string. Whatever the other
// methods take from the reader is gone for the next call. Failures go through fail, which adds the
// reader's current line; a default Error means success.
Error Tokenizer::fail(std::string_view what) const {
  return Error(std::string(what) + " at line " + std::to_string(in_.line()));
}

// Skips to just past `close`; false at the end of the input.
bool Tokenizer::skipPast(std::string_view close) {
  // Counts the bytes of `close` matched so far; `close` must not be empty, since its first byte is
  // read.
  size_t matched = 0;
  for (;;) {
    int c = in_.get();
    if (c < 0) return false;
    // The reader gives bytes as non-negative ints, so without the cast a byte of 0x80 or more
    // would not match where char is signed.
    if (c == static_cast<unsigned char>(close[matched])) {
      if (++matched == close.size()) return true;
    } else {
      matched = c == static_cast<unsigned char>(close[0]) ? 1 : 0;
    }
  }
}

// Name and value bytes past the skipped prefix also pass through here, so this one limit bounds
// them too.
Error Tokenizer::addRaw(Tag& tag, int c) {
  if (tag.raw.size() >= kMaxHeld) return fail("tag too long");
  tag.raw.push_back(static_cast<char>(c));
  return Error();
}

// Reads a tag whose name starts `skip` bytes ahead, through its ">".
Error Tokenizer::readTag(Tag& tag, size_t skip) {
  // These bytes are taken without an end check, so the caller must have peeked them: 2 for "</",
  // for example.
  for (size_t i = 0; i < skip; ++i) tag.raw.push_back(static_cast<char>(in_.get()));
  for (;;) {
    int c = in_.peek();
    if (c < 0) return fail("unterminated tag");
    if (isHtmlSpace(c) || c == '/' || c == '>') break;
    if (Error err = addRaw(tag, in_.get())) return err;
    tag.name.push_back(static_cast<char>(c));
  }
  tag.lname = asciiLower(tag.name);
  for (;;) {
    int c = in_.peek();
    if (c < 0) return fail("unterminated tag");
    if (isHtmlSpace(c)) {
      if (Error err = addRaw(tag, in_.get())) return err;
      continue;
    }
    if (c == '>') {
      return addRaw(tag, in_.get());
    }
    if (c == '/') {
      if (Error err = addRaw(tag, in_.get())) return err;
      // Only a "/" directly before ">" closes the tag; in `<a / b>` it merely separates.
      if (in_.peek() == '>') {
        tag.selfClosing = true;
        return addRaw(tag, in_.get());
      }
      continue;
    }
    Attr a;
    // Taken whatever it is, so `<a =b>` yields an attribute named "=b" and the loop always
    // advances.
    a.name.push_back(static_cast<char>(c));
    if (Error err = addRaw(tag, in_.get())) return err;
    for (;;) {
      int d = in_.peek();
      if (d < 0) return fail("unterminated tag");
      if (isHtmlSpace(d) || d == '/' || d == '>' || d == '=') break;
      if (Error err = addRaw(tag, in_.get())) return err;
      a.name.push_back(static_cast<char>(d));
    }
    while (isHtmlSpace(in_.peek())) {
      if (Error err = addRaw(tag, in_.get())) return err;
    }
    if (in_.peek() == '=') {
      if (Error err = addRaw(tag, in_.get())) return err;
      while (isHtmlSpace(in_.peek())) {
        if (Error err = addRaw(tag, in_.get())) return err;
      }
      int q = in_.peek();
      // Tells `a=` and `a=""` from a bare `a`, as all three leave the value empty.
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
          // A "/" belongs to an unquoted value: `<a href=/x/>` gives "/x/" and is not
          // self-closing.
          if (isHtmlSpace(d) || d == '>') break;
          if (Error err = addRaw(tag, in_.get())) return err;
          a.value.push_back(static_cast<char>(d));
        }
      }
    }
    a.lname = asciiLower(a.name);
    // Repeated attributes are all kept, in source order.
    tag.attrs.push_back(std::move(a));
  }
}

// True when the input continues with "</name" and a character that ends a tag name.
bool Tokenizer::atEndTag(std::string_view name) {
  if (in_.peek() != '<' || in_.peek(1) != '/') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // Only the input is lowered, so `name` must be lower case already.
    if (lowerAscii(in_.peek(2 + i)) != name[i]) return false;
  }
  int d = in_.peek(2 + name.size());
  return isHtmlSpace(d) || d == '/' || d == '>';
}

bool Tokenizer::atStartTag(std::string_view name) {
  if (in_.peek() != '<') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (lowerAscii(in_.peek(1 + i)) != name[i]) return false;
  }
  // With "svg" this peeks at offset 4, so `<svgx>` does not match.
  int d = in_.peek(1 + name.size());
  return isHtmlSpace(d) || d == '/' || d == '>';
}

// Copies one markup tag from the input into `raw`, quotes respected, through its ">";
// whether it closed itself is returned through `selfClosing`.
Error Tokenizer::copyTag(std::string& raw, bool& selfClosing) {
  int quote = 0;
  int last = 0;
  for (;;) {
    int c = in_.get();
    if (c < 0) return fail("unterminated tag");
    // `raw` is not cleared here, so the limit covers what earlier calls appended.
    if (raw.size() >= kMaxHeld) return fail("element too long");
    raw.push_back(static_cast<char>(c));
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      selfClosing = last == '/';
      return Error();
    }
    // Spaces are passed over, so `<br / >` counts as self-closing, while in `<a b="/">` the last
    // byte is the quote.
    if (!isHtmlSpace(c)) last = c;
  }
}

Error Tokenizer::copyPast(std::string& raw, std::string_view close) {
  size_t matched = 0;
  for (;;) {
    int c = in_.get();
    if (c < 0) return fail("unterminated comment");
    if (raw.size() >= kMaxHeld) return fail("element too long");
    raw.push_back(static_cast<char>(c));
    if (c == static_cast<unsigned char>(close[matched])) {
      if (++matched == close.size()) return Error();
    } else {
      matched = c == static_cast<unsigned char>(close[0]) ? 1 : 0;
    }
  }
}

}  // namespace zoze::minify::html
