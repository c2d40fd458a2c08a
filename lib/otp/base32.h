#pragma once
// Base32 decoding with the standard alphabet and padding (RFC 4648).

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zoze {

struct Base32Decoded {
  /// The bytes of the whole groups of eight characters before the first faulty one.
  std::vector<uint8_t> bytes;
  /// Empty, or "illegal base32 data at input byte N".
  Error error;
};

/// Decodes upper-case Base32 made of whole groups of eight characters, the last one padded with
/// "=" to a length RFC 4648 allows; carriage returns and line feeds are skipped. N in the error is
/// the zero-based position, counted without the skipped line breaks, of the character at which
/// decoding failed: an illegal character or an "=" outside the last group's padding, the first
/// other character inside that padding, the first "=" of a padding of a length no encoder writes,
/// the start of a group cut short without padding, or the end of the text when the padding stops
/// early.
Base32Decoded base32Decode(std::string_view text);

}  // namespace zoze
