#pragma once
// The CSS minifier's tables and the lookups on them (css_tables.cpp).

#include <string>
#include <string_view>
#include <vector>

namespace zoze::minify::css {

/// "rrggbb" (six lower-case hex digits, no "#") for a named colour of any case, or empty.
std::string_view hexOfName(std::string_view name);

/// The shortest form of "#" with 3, 4, 6 or 8 hex digits: lower case, an opaque alpha dropped,
/// doubled digits halved (eight to four only when `css2` is off), or a colour name where that
/// is shorter. Other texts come back unchanged.
std::string shortenHash(std::string_view hash, bool css2);

/// "#rrggbb" for three channels of 0 to 255.
std::string hexOf(int r, int g, int b);

/// True for properties (lower case) whose values hold colours, where a colour name may be
/// swapped for its hex form.
bool isColorProperty(std::string_view property);

/// True for the length units (any case) whose zero may lose its unit.
bool isLengthUnit(std::string_view unit);

/// True for functions (any case) whose arguments keep their exact form: math functions (a
/// unitless zero is a number there, not a length) and substitutions (var, env, attr, counters).
bool isVerbatimFunction(std::string_view name);

/// True when every open function (lower-case names, "(" for a bare parenthesis) is a math
/// function, so that numbers there are only numbers.
bool onlyMath(const std::vector<std::string>& openFunctions);

/// True when a quoted font family reads the same unquoted: ASCII identifiers separated by
/// single blanks, none of them a CSS-wide keyword, and a single word no generic family.
bool isPlainFamily(std::string_view name);

/// True for the transform functions (lower case) whose angle of zero may lose its unit.
bool isTransformFunction(std::string_view lowerName);

/// True when a selector list (as minified) can share a rule with another: only selectors of
/// the level every browser in use knows (no vendor, level 4 or unknown pseudo-classes, no
/// escapes, nesting or namespaces), so no browser that kept either rule drops the merged one.
bool isMergeableSelector(std::string_view list);

}  // namespace zoze::minify::css
