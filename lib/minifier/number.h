#pragma once
// The minifiers' one number shortener. Every format spells numbers its own way only through the
// style it passes: CSS and SVG keep whole numbers plain, JavaScript tokens may take an exponent,
// and JavaScript's parsed literals are binary doubles whose shortest spelling is wanted.

#include <string>
#include <string_view>

namespace zoze::minify {

/// Whether a whole number may be written with an exponent ("1000" as "1e3").
enum class WholeExponent { kNever, kAllowed };

/// What a format allows when a number is respelled.
struct NumberStyle {
  /// Places kept after the point; negative keeps every digit, so only the spelling changes.
  int decimals = -1;
  WholeExponent wholeExponent = WholeExponent::kNever;
};

/// Shortens a decimal number's text: rounds to `style.decimals` places (a first dropped digit of
/// 5 or more rounds away from zero), drops a leading "+", leading and trailing zeros and "-"
/// before zero, and picks the shorter of plain and exponent form
/// (exponents for whole numbers only as the style allows). Never returns a longer text than it
/// was given; texts that are not plain decimals come back unchanged.
std::string shortenNumber(std::string_view number, const NumberStyle& style = {});

/// The shortest text that reads back as `v` (not negative, finite): plain or with an exponent,
/// without a leading zero before the point ("0.5" as ".5", 1e21, 1e-7).
std::string shortestDouble(double v);

}  // namespace zoze::minify
