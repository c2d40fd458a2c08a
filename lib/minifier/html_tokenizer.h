#pragma once
// The HTML tokenizer's pieces that the rewriter reads with: start and end tags with their
// attributes (after the WHATWG tag and attribute states), elements copied whole, and runs up to a
// closing text. Errors name the line where the input ended or a token grew past kMaxHeld.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "minifier/stream.h"

namespace zoze::minify::html {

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

class Tokenizer {
 public:
  explicit Tokenizer(Reader& in) : in_(in) {}

  // Skips to just past `close`; false at the end of the input.
  bool skipPast(std::string_view close);

  Error addRaw(Tag& tag, int c);

  // Reads a tag whose name starts `skip` bytes ahead, through its ">".
  Error readTag(Tag& tag, size_t skip);

  // True when the input continues with "</name" and a character that ends a tag name.
  bool atEndTag(std::string_view name);

  bool atStartTag(std::string_view name);

  // Copies one markup tag from the input into `raw`, quotes respected, through its ">";
  // whether it closed itself is returned through `selfClosing`.
  Error copyTag(std::string& raw, bool& selfClosing);

  Error copyPast(std::string& raw, std::string_view close);

  /// An error with the text and the line of the next byte.
  Error fail(std::string_view what) const;

 private:
  Reader& in_;
};

}  // namespace zoze::minify::html
