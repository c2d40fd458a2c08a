#pragma once
// A streaming minifier for CSS, HTML, JavaScript, JSON, SVG and XML behind a registry of media
// types. Every minifier reads its input through a buffer and writes as it goes, so memory stays
// bounded whatever the input's size (apart from what a format must hold, such as the open-element
// stack of a markup document).

#include <istream>
#include <ostream>
#include <string_view>

#include "base/error.h"

namespace zoze::minify {

/// The knobs that change a minifier's output. The registry fills them per format.
struct Settings {
  /// Digits kept after the decimal point when a number is shortened; negative keeps them all, so
  /// that only the spelling changes (a minified page must draw as the original did).
  int decimals = -1;
  /// CSS: keep output readable by CSS2-only agents (no CSS3 shortenings).
  bool css2 = false;
  /// XML and HTML: keep whitespace as it stands.
  bool keepWhitespace = false;
  /// HTML: keep conditional comments, default-valued attributes, the document tags (html, head,
  /// body) and optional end tags.
  bool keepConditionalComments = false;
  bool keepDefaultAttrVals = false;
  bool keepDocumentTags = false;
  bool keepEndTags = false;
  /// SVG: the drawing is part of an HTML page, whose style sheets and scripts may refer to its
  /// ids and set its properties, so it is minified as if it had a style sheet of its own.
  bool inPage = false;
};

/// Minifies from `in` to `out` with the minifier registered for the media type (exact types
/// first, then the patterns "[/+]json$" and "[/+]xml$"), each with its fixed settings; Error
/// "minifier does not exist for mimetype" otherwise. The HTML minifier calls this for embedded
/// content (style as text/css, inline SVG, MathML, scripts by their type attribute).
Error minify(std::string_view mediatype, std::istream& in, std::ostream& out);

// Each format's entry.
Error minifyCSS(std::istream& in, std::ostream& out, const Settings& settings);
/// The declarations of a style attribute (no selectors or braces): "color: red ; margin:0px".
Error minifyCSSInline(std::istream& in, std::ostream& out, const Settings& settings);
Error minifyHTML(std::istream& in, std::ostream& out, const Settings& settings);
Error minifyJS(std::istream& in, std::ostream& out, const Settings& settings);
Error minifyJSON(std::istream& in, std::ostream& out, const Settings& settings);
Error minifySVG(std::istream& in, std::ostream& out, const Settings& settings);
Error minifyXML(std::istream& in, std::ostream& out, const Settings& settings);

}  // namespace zoze::minify
