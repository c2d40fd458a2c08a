#pragma once
// The check that the streaming minifiers' fuzz targets share: any input ends in output or an
// error, never a crash, and output minified once more is accepted (and, where the format
// promises it, comes back unchanged).

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "minifier/minifier.h"

namespace zoze::minify::fuzzing {

/// What a second pass over the output must give.
enum class SecondPass { kAccepted, kUnchanged };

/// Minifies `input` as `type` and aborts when a second pass breaks `second`; the first pass's
/// output is stored in `out` and its error returned.
inline Error minifyTwice(std::string_view type, const std::string& input, SecondPass second,
                         std::string& out) {
  std::istringstream in(input);
  std::ostringstream first;
  Error err = minify(type, in, first);
  out = first.str();
  if (!err) {
    std::istringstream again(out);
    std::ostringstream twice;
    if (minify(type, again, twice)) std::abort();
    if (second == SecondPass::kUnchanged && twice.str() != out) std::abort();
  }
  return err;
}

}  // namespace zoze::minify::fuzzing
