#pragma once
// The token-level JavaScript minifier (js_tokens.cpp): comments and whitespace go, line ends that
// automatic semicolon insertion depends on stay. Used for programs the parser does not take.

#include <ostream>
#include <string_view>

#include "base/error.h"

namespace zoze::minify {

/// Minifies `source` token by token to `out`; an error names the first lexical fault and line.
Error minifyJSTokens(std::string_view source, std::ostream& out);

}  // namespace zoze::minify
