#pragma once
// The HTML minifier (declared with the others in minify/minifier.h as minifyHTML). It drops
// comments, collapses whitespace by where it renders, leaves out the document tags and optional
// end tags, default attribute values and needless attribute quotes, shortens boolean attributes,
// and hands style sheets, style attributes, scripts, inline SVG and MathML to the registry. The
// settings' keep switches turn the matching shortenings off.

#include <string>
#include <string_view>

#include "base/error.h"
#include "minifier/minifier.h"

namespace zoze::minify {

/// Minifies an HTML text held in memory with the registry's HTML settings; the error of
/// minifyHTML otherwise.
Result<std::string> minifyHTMLText(std::string_view source);

}  // namespace zoze::minify
