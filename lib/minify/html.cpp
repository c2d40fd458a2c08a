#include "minify/minify.h"
namespace zoze::minify {
Error minifyHTML(std::istream&, std::ostream&, const Settings&) { return Error("x"); }
}
