#pragma once
// UTF-8 decoding shared by the text helpers.

#include <cstddef>
#include <string_view>

namespace zoze {

/// Decodes the code point that starts at text[i] into `cp` and returns its length in bytes, or 0
/// when the bytes there are not valid UTF-8 (overlong forms and surrogates included).
size_t decodeUtf8(std::string_view text, size_t i, char32_t& cp);

/// True when the whole text is valid UTF-8.
bool validUtf8(std::string_view text);

}  // namespace zoze
