// Placeholders while the remaining minifiers are written.
#include "minify/minify.h"

namespace zoze::minify {
// Each function here returns an Error without reading the input, writing to the output or
// consulting the settings, so the parameters need no names and the caller's streams stay as they
// were.
Error minifyCSS(std::istream&, std::ostream&, const Settings&) { return Error("minifier not available"); }
Error minifyCSSInline(std::istream&, std::ostream&, const Settings&) { return Error("minifier not available"); }
Error minifyJSON(std::istream&, std::ostream&, const Settings&) { return Error("minifier not available"); }
Error minifySVG(std::istream&, std::ostream&, const Settings&) { return Error("minifier not available"); }
Error minifyXML(std::istream&, std::ostream&, const Settings&) { return Error("minifier not available"); }
}  // namespace zoze::minify
