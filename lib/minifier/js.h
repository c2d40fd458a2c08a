#pragma once
// The JavaScript minifier (declared with the others in minify/minifier.h as minifyJS): comments and
// whitespace go, every line end that automatic semicolon insertion depends on stays, needless
// semicolons before "}" go, and numbers take their shortest form. Scripts are read as classic
// scripts, so HTML-like comments ("<!--" anywhere, "-->" at the start of a line) are comments.

#include <string>
#include <string_view>

#include "base/error.h"
#include "minifier/minifier.h"

namespace zoze::minify {

/// Minifies a JavaScript text held in memory; the error of minifyJS otherwise.
Result<std::string> minifyJSText(std::string_view source);

}  // namespace zoze::minify
