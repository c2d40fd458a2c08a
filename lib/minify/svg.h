#pragma once
// The SVG minifier's number work (svg_path.cpp): path data and number lists of attributes.

#include <string>
#include <string_view>

#include "minify/minifier.h"

namespace zoze::minify {

/// Shortens SVG path data: numbers to the setting's decimals (every value exactly when negative,
/// also where a segment changes between relative and absolute form), the shorter of absolute and
/// relative form for each segment, implicit repeated commands and minimal separators. Path data
/// that does not parse comes back unchanged.
std::string minifyPathData(std::string_view d, const Settings& settings);

/// Shortens each number of a list separated by blanks or commas (viewBox, points, lengths),
/// keeping units; texts that hold anything else come back unchanged. `compact` is for lists of
/// coordinate pairs (points): within a pair it writes only the separator a parser needs (none
/// before a minus sign or a second point), between pairs always one, as their grammar asks.
std::string minifyNumberList(std::string_view list, const Settings& settings, bool compact);

}  // namespace zoze::minify
