#pragma once
// The SVG minifier's number work (svg_path.cpp): path data and number lists of attributes.

#include <string>
#include <string_view>

#include "minifier/minifier.h"

namespace zoze::minify {

/// Shortens SVG path data: numbers to the setting's decimals (every value exactly when negative),
/// lines along an axis as h and v, implicit repeated commands and minimal separators. Each
/// segment keeps its relative or absolute form, so that a renderer adds up the same numbers as
/// before. Path data that does not parse comes back unchanged.
std::string minifyPathData(std::string_view d, const Settings& settings);

/// Shortens each number of a list separated by blanks or commas (viewBox, points, lengths),
/// keeping units; texts that hold anything else come back unchanged. `compact` is for lists of
/// coordinate pairs (points): within a pair it writes only the separator a parser needs (none
/// before a minus sign or a second point), between pairs always one, as their grammar asks.
std::string minifyNumberList(std::string_view list, const Settings& settings, bool compact);

/// Shortens the numbers of a transform list ("matrix(1,0,0,1,0.5,0) translate(2)"), with one
/// blank between numbers and between functions; anything else comes back unchanged.
std::string minifyTransform(std::string_view list, const Settings& settings);

/// Rewrites the structure of an SVG document that the minifier has already written. A plain
/// one (no style sheet, script or animation): definitions only unused ones refer to go,
/// gradients alike become one, a shape drawn in several places becomes one definition and uses
/// of it, and an inherited property that every child of a group sets alike moves to the group.
/// Plain or with style sheets only (`plain` false): every id takes the shortest free name,
/// references following, where style sheets refer to ids only through url(#id). Every value
/// and computed style stays. False, with `doc` unchanged, for text that holds anything but
/// elements, attributes and text.
bool restructureSVG(std::string& doc, bool plain);

}  // namespace zoze::minify
