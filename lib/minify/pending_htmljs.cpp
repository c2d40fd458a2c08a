// Placeholders for the HTML and JavaScript minifiers until they land, so the tree links.
#include "minify/minify.h"

namespace zoze::minify {

Error minifyHTML(std::istream&, std::ostream&, const Settings&) {
  return Error("minifier not available");
}

Error minifyJS(std::istream&, std::ostream&, const Settings&) {
  return Error("minifier not available");
}

}  // namespace zoze::minify
