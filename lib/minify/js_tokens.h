#pragma once
// The token-level JavaScript minifier (js_tokens.cpp): comments and whitespace go, line ends that
// automatic semicolon insertion depends on stay. Used for programs the parser does not take.

#include <istream>
#include <ostream>

#include "base/error.h"

namespace zoze::minify {

/// Minifies token by token from `in` to `out`; an error names the first lexical fault and line.
Error minifyJSTokens(std::istream& in, std::ostream& out);

}  // namespace zoze::minify
