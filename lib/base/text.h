#pragma once
// Small text helpers that many facilities and commands share: hexadecimal, trimming, ASCII case,
// the percentage text of the reports and a path's extension.

#include <string>
#include <string_view>

namespace zoze {

/// ASCII white space: blank, tab, line feed, vertical tab, form feed and carriage return.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

/// The bytes as lower-case hexadecimal, two digits per byte.
std::string hexEncode(std::string_view bytes);

/// The text without the leading and trailing characters that are in `space` (ASCII white space
/// unless named); a view into `text`.
std::string_view trim(std::string_view text, std::string_view space = kAsciiSpace);

/// The text with the ASCII letters A-Z in lower case; every other byte is kept.
std::string asciiLower(std::string_view text);

/// True when both texts are equal but for the case of ASCII letters.
bool equalFold(std::string_view a, std::string_view b);

/// The text with its first byte in lower case when it is an ASCII letter, as error texts read.
std::string lowerFirst(std::string text);

/// A percentage as printf's "%.2f" shows it ("12.50"), with a quotient that has no value spelled
/// "NaN", "+Inf" or "-Inf" as the reports print them (an empty input divides by zero).
std::string percentText(double percent);

/// The text after the last "." of the path's last element ("gz" for "a/b.tar.gz"), or empty when
/// that element has no "."; a view into `path`.
std::string_view pathExtension(std::string_view path);

}  // namespace zoze
