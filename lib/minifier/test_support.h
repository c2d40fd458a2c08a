#pragma once
// Helpers shared by the minifiers' unit tests and fuzz targets: running a media type's minifier
// on a text, and tables of input and expected output.

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "minifier/minifier.h"

namespace zoze::minify::testkit {

/// What a minifier wrote and the text of its error (empty when it succeeded).
struct Outcome {
  std::string text;
  std::string error;
};

/// Runs the registry's minifier for `type` on `input`.
inline Outcome run(std::string_view type, std::string_view input) {
  std::istringstream in{std::string(input)};
  std::ostringstream out;
  Error err = minify(type, in, out);
  return {out.str(), err ? err.message() : ""};
}

/// The output for `type`, failing the test when the minifier reports an error.
inline std::string ok(std::string_view type, std::string_view input) {
  Outcome o = run(type, input);
  EXPECT_EQ(o.error, "") << input;
  return o.text;
}

/// What the registry makes of embedded content, or the content itself where it has no
/// minifier or the minifier fails (as the HTML minifier treats embedded content).
inline std::string viaRegistry(std::string_view type, std::string_view content) {
  Outcome o = run(type, content);
  return o.error.empty() ? o.text : std::string(content);
}

/// One input and its expected output.
struct Case {
  const char* in;
  const char* out;
};

/// Checks each case against a minifier of texts held in memory (minifyHTMLText, minifyJSText).
template <class Minify>
void expectCases(Minify minifyText, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    Result<std::string> r = minifyText(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
    EXPECT_EQ(*r, c.out) << "input: " << c.in;
  }
}

}  // namespace zoze::minify::testkit
