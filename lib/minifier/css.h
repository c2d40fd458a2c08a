#pragma once
// What the other minifiers take from the CSS minifier: colours in attributes, style elements
// and style attributes held in memory. (The streaming entries are in minify/minifier.h.)

#include <string>
#include <string_view>

#include "base/error.h"
#include "minifier/minifier.h"

namespace zoze::minify {

/// The shortest text for a colour given as a hash ("#FFFFFF") or a name ("white"), or the text
/// unchanged when it is neither.
std::string shortenColor(std::string_view color);

/// Minifies a complete style sheet held in memory (a style element's text) into `out`; `out`
/// holds what was written when an error comes back.
Error minifyCSSText(std::string_view css, std::string& out, const Settings& settings);

/// Minifies a style attribute's declarations held in memory, as minifyCSSText does.
Error minifyCSSDeclarationsText(std::string_view css, std::string& out, const Settings& settings);

}  // namespace zoze::minify
