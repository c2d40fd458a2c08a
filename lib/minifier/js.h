#pragma once
// The JavaScript minifier (declared with the others in minify/minifier.h as minifyJS): comments and
// whitespace go, every line end that automatic semicolon insertion depends on stays, needless
// semicolons before "}" go, and numbers take their shortest form. Scripts are read as classic
// scripts, so HTML-like comments ("<!--" anywhere, "-->" at the start of a line) are comments.

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "minifier/minifier.h"

namespace zoze::minify {

/// Minifies a whole program held in memory (a mapped file, for one) to `out`, as minifyJS does.
/// `release(from, to)`, when given, is told of byte ranges it will not read again for a while
/// (they must stay readable), so that their pages can go.
Error minifyJSSource(std::string_view source, std::ostream& out,
                     const std::function<void(size_t, size_t)>& release = nullptr);

/// Minifies a JavaScript text held in memory; the error of minifyJS otherwise.
Result<std::string> minifyJSText(std::string_view source);

}  // namespace zoze::minify
