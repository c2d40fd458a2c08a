#pragma once
// The XML tokenizer shared by the XML and SVG minifiers: names, start tags with their
// attributes, and runs of markup up to a closing text, read from a Reader.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "minifier/stream.h"

namespace zoze::minify::xml {

struct Attribute {
  std::string name;
  std::string value;
};

struct Tag {
  std::string name;
  std::vector<Attribute> attrs;
  bool selfClosing = false;
};

/// True for a byte that may stand in a name (anything but blanks and markup punctuation).
bool isNameChar(int c);

/// Skips (or copies to `out` when not null) everything up to and including `end`; false when
/// the input ends first.
bool passUntil(Reader& in, Writer* out, std::string_view end);

/// Reads everything up to and including `end` into `text`; false at the end of input or when
/// the text passes kMaxHeld, with the reason in `err`.
bool readUntil(Reader& in, std::string& text, std::string_view end, Error& err);

/// Skips XML white space.
void skipSpace(Reader& in);

/// Reads a name into `name`; an error when none stands next or it passes kMaxHeld.
Error readName(Reader& in, std::string& name);

/// Reads a start tag after its "<", through its ">" ("/>" sets selfClosing); an error names a
/// malformed or unterminated tag.
Error readTag(Reader& in, Tag& tag);

}  // namespace zoze::minify::xml
