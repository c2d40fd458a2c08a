#pragma once
// Pieces the minifiers share with each other (CSS colours and numbers inside SVG attributes).

#include <string>
#include <string_view>

#include "minify/minifier.h"

namespace zoze::minify {

/// The shortest text for a colour given as a hash ("#FFFFFF") or a name ("white"), or the text
/// unchanged when it is neither.
std::string shortenColor(std::string_view color);

/// Minifies a complete style sheet held in memory (a style element's text).
Error minifyCSSText(std::string_view css, std::string& out, const Settings& settings);

/// Minifies a style attribute's declarations held in memory.
Error minifyCSSDeclarationsText(std::string_view css, std::string& out, const Settings& settings);

/// Shortens SVG path data: numbers to the setting's decimals (every value exactly when negative,
/// also where a segment changes between relative and absolute form), the shorter of absolute and relative
/// form for each segment, implicit repeated commands and minimal separators. Path data that does
/// not parse comes back unchanged.
std::string minifyPathData(std::string_view d, const Settings& settings);

/// Shortens each number of a list separated by blanks or commas (viewBox, points, lengths),
/// keeping units; texts that hold anything else come back unchanged.
std::string minifyNumberList(std::string_view list, const Settings& settings, bool compact);

}  // namespace zoze::minify
