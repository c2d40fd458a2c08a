/*
 * Picks a minifier and its settings from the media type, trying whole-string matches and then
 * suffix patterns, and runs it straight from the input stream to the output stream.
 */
#include "minifier/minifier.h"

#include <re2/re2.h>

#include <string>

namespace zoze::minify {

namespace {

using Minifier = Error (*)(std::istream&, std::ostream&, const Settings&);

struct Registration {
  Minifier minifier;
  Settings settings;
};

Settings cssSettings() {
  Settings s;
  s.decimals = -1;
  s.css2 = false;
  return s;
}

Settings htmlSettings() {
  Settings s;
  s.keepConditionalComments = false;
  s.keepDefaultAttrVals = false;
  s.keepDocumentTags = false;
  s.keepEndTags = false;
  s.keepWhitespace = false;
  return s;
}

Settings svgSettings() {
  Settings s;
  s.decimals = -1;
  return s;
}

Settings xmlSettings() {
  Settings s;
  s.keepWhitespace = false;
  return s;
}

// Exact registrations are looked up before the patterns.
bool lookupExact(std::string_view type, Registration& out) {
  // Comparison is case-sensitive and takes no parameters, so "text/css; charset=utf-8" matches
  // nothing here or in the patterns.
  if (type == "text/css") {
    out = {minifyCSS, cssSettings()};
  } else if (type == "text/html") {
    out = {minifyHTML, htmlSettings()};
  } else if (type == "text/javascript") {
    out = {minifyJS, Settings{}};
  } else if (type == "image/svg+xml") {
    // This type also ends in "+xml", so without its exact entry the XML pattern would claim it.
    out = {minifySVG, svgSettings()};
  } else {
    return false;
  }
  return true;
}

bool lookupPattern(std::string_view type, Registration& out) {
  // Compiled once, on the first call that gets here; "application/ld+json" matches through
  // "+json", "text/json" through "/json".
  static const RE2 json("[/+]json$");
  static const RE2 xml("[/+]xml$");
  re2::StringPiece piece(type.data(), type.size());
  if (RE2::PartialMatch(piece, json)) {
    out = {minifyJSON, Settings{}};
    return true;
  }
  if (RE2::PartialMatch(piece, xml)) {
    out = {minifyXML, xmlSettings()};
    return true;
  }
  return false;
}

}  // namespace

Error minify(std::string_view mediatype, std::istream& in, std::ostream& out) {
  Registration reg{};
  if (!lookupExact(mediatype, reg) && !lookupPattern(mediatype, reg)) {
    // Returned before either stream is touched.
    return Error("minifier does not exist for mimetype");
  }
  return reg.minifier(in, out, reg.settings);
}

}  // namespace zoze::minify
