#pragma once
// The HTML minifier's tables (html_tables.cpp). Element and attribute names are given in lower
// case.

#include <string>
#include <string_view>

namespace zoze::minify::html {

/// True for elements of the document head, which do not render.
bool isMetadata(std::string_view element);

/// True for boolean attributes, whose value may go.
bool isBooleanAttr(std::string_view attr);

/// True when the attribute's value is the one the element assumes without it.
bool isDefaultValue(std::string_view element, std::string_view attr, std::string_view value);

/// True when the end tag of `open` may be left out before the start tag of `next`.
bool endOmittedBefore(std::string_view open, std::string_view next);

/// True when the end tag of `open` may be left out before its parent's end tag `parentEnd`.
bool endOmittedBeforeEnd(std::string_view open, std::string_view parentEnd);

/// True for elements whose end tag is optional at all.
bool isOptionalEnd(std::string_view element);

/// True for a doctype (whitespace collapsed) that puts browsers in standards mode, as the HTML5
/// doctype does: "html" with no identifiers, or with one of the strict public identifiers.
bool standardsDoctype(std::string_view doctype);

/// The printable ASCII character that the reference at the start of `s` (at its "&") stands
/// for, with the reference's length in `len`; -1 for anything else. Only references closed by
/// ";" count.
int decodeRef(std::string_view s, size_t& len);

/// `s` with character references replaced by their characters where the character reads the
/// same in place: never "<", and "&" only where what follows cannot make it a reference again.
std::string decodeRefs(std::string_view s);

}  // namespace zoze::minify::html
