#include "minifier/minifier.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>

#include "minifier/css.h"
#include "minifier/number.h"
#include "minifier/stream.h"
#include "minifier/svg.h"
#include "minifier/test_support.h"

namespace zoze::minify {
namespace {

using testkit::ok;
using testkit::Outcome;
using testkit::run;

TEST(minify, RegistryTriesExactTypesThenTheJsonAndXmlPatterns) {
  EXPECT_EQ(ok("text/css", "a { color : red ; }"), "a{color:red}");
  EXPECT_EQ(ok("application/json", "[1, 2]"), "[1,2]");
  EXPECT_EQ(ok("application/ld+json", "{ }"), "{}");
  EXPECT_EQ(ok("text/xml", "<a> </a>"), "<a/>");
  EXPECT_EQ(ok("application/mathml+xml", "<math> <mi>x</mi> </math>"), "<math><mi>x</mi></math>");
  // SVG is registered exactly, so numbers are shortened although the XML pattern would match.
  EXPECT_EQ(ok("image/svg+xml", "<svg width=\"01.50\"/>"), "<svg width=\"1.5\"/>");
  for (std::string_view type : {"application/javascript", "unknown", "", "text/plain", "text/CSS",
                                "application/jsonx", "image/svg+xml; charset=utf-8"}) {
    EXPECT_EQ(run(type, "x").error, "minifier does not exist for mimetype") << type;
  }
}

TEST(shortenNumber, RoundsHalfUpAndDropsNeedlessCharacters) {
  struct Case {
    const char* in;
    int decimals;
    const char* out;
  } cases[] = {
      {"1.5", 0, "2"},       {".4", 0, "0"},      {"0.5", 0, "1"},
      {"-0.5", 0, "-1"},     {"-0.4", 0, "0"},    {"2.49", 0, "2"},
      {"9.5", 0, "10"},      {"99.99", 1, "100"}, {"0.25", 1, ".3"},
      {"1.000", -1, "1"},    {"0.50", -1, ".5"},  {"+.5", -1, ".5"},
      {"010", -1, "10"},     {"-0", -1, "0"},     {"0.0001", -1, "1e-4"},
      {"1e3", -1, "1e3"},    {"1e2", -1, "100"},  {"1.5e1", 0, "15"},
      {"12345", 0, "12345"}, {"abc", 0, "abc"},   {"1.", 0, "1."},
      {"1e999", 0, "1e999"}, {"", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shortenNumber(c.in, NumberStyle{c.decimals}), c.out) << c.in;
  // JavaScript reads a whole number with an exponent as the same number.
  const NumberStyle js{-1, WholeExponent::kAllowed};
  EXPECT_EQ(shortenNumber("1000", js), "1e3");
  EXPECT_EQ(shortenNumber("100", js), "100");
  EXPECT_EQ(shortenNumber("1.5e10", js), "15e9");
  EXPECT_EQ(shortenNumber("0.000150", js), "15e-5");
}

TEST(minifyCSS, ShortensValuesWithTheRegistrySettings) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"p { line-height: 1.5; opacity: 0.250 }", "p{line-height:1.5;opacity:.25}"},
      {"a { margin: 1.5em 0.4px -0.0px 10.0em }", "a{margin:1.5em .4px 0 10em}"},
      {"a{width:0px;top:0%;transition:0s;flex:1 1 0px}",
       "a{width:0;top:0%;transition:0s;flex:1 1 0px}"},
      {"a{color:#FFFFFF;background:#ff0000;border-color:#AABBCC}",
       "a{color:#fff;background:red;border-color:#abc}"},
      {"a{color:white;background:fuchsia;outline-color:navy}",
       "a{color:#fff;background:#f0f;outline-color:navy}"},
      {"a{color:rgb(0, 128, 128);background:rgba(255,255,255,1)}", "a{color:teal;background:#fff}"},
      // An alpha goes into hex only where it is a whole step of 1/255: .2 is 51/255, .25 is not.
      {"a{color:rgba(1,2,3,.25);background:rgb(127.5,0,0)}",
       "a{color:rgba(1,2,3,.25);background:rgb(127.5,0,0)}"},
      {"a{color:rgba(1,2,3,.2);background:rgba(0,0,0,0);border-color:rgba(255,255,255,40%)}",
       "a{color:#01020333;background:#0000;border-color:#fff6}"},
      {"a{background-image:linear-gradient(transparent 25%,rgba(0,0,0,1e-4))}",
       "a{background-image:linear-gradient(#0000 25%,rgba(0,0,0,1e-4))}"},
      {"a{font-weight:bold}b{font-weight:normal}", "a{font-weight:700}b{font-weight:400}"},
      {"a{margin:0 0 0 0;padding:1px 2px 1px 2px;border:none}",
       "a{margin:0;padding:1px 2px;border:0}"},
      {"a{color:red !important;}", "a{color:red!important}"},
      {"a{background:url( \"img/a b.png\" )}b{background:url(\"c.png\")}",
       "a{background:url(\"img/a b.png\")}b{background:url(c.png)}"},
      {"a{background:url(  x.png  )}", "a{background:url(x.png)}"},
      {"a { font: 12px / 1.5 Arial , sans-serif }", "a{font:12px/1.5 Arial,sans-serif}"},
      {"a{width:0.000001px;z-index:1000000;top:-0.5e-3em}",
       "a{width:1e-6px;z-index:1000000;top:-5e-4em}"},
      {"a{font:normal normal normal 14px/1 X;transform:rotate(0deg) skew(0rad, 1deg);rotate:0deg}",
       "a{font:14px/1 X;transform:rotate(0)skew(0,1deg);rotate:0deg}"},
      {"a{font:normal 1em x;font:normal}", "a{font:1em x;font:normal}"},
      {"a{font-family:'Font Awesome','FontAwesome',\"serif\",'x\\'y'}",
       "a{font-family:Font Awesome,FontAwesome,\"serif\",'x\\'y'}"},
      // A family name reads the same unquoted only as identifiers one blank apart, none of them a
      // CSS-wide keyword and a single one no generic family.
      {"a{font-family:'Noto Serif','A  B','Segoe UI 2','Helvetica Neue','A Inherit','Emoji'}",
       "a{font-family:Noto Serif,'A  B','Segoe UI 2',Helvetica Neue,'A Inherit','Emoji'}"},
      {"a{background:transparent;color:TRANSPARENT;b:transparent}",
       "a{background:#0000;color:#0000;b:transparent}"},
      {"a{src:url(a.woff) format('woff'), url(b) format(\"x\");transform:translate(1px) "
       "rotate(2deg)}",
       "a{src:url(a.woff)format('woff'),url(b)format(\"x\");transform:translate(1px)rotate(2deg)}"},
      {"a{width:calc((1px + 2px) - 3px);margin:var(--a) -1px}",
       "a{width:calc((1px + 2px) - 3px);margin:var(--a) -1px}"},
  };
  for (const Case& c : cases) EXPECT_EQ(ok("text/css", c.in), c.out) << c.in;
}

TEST(minifyCSS, KeepsTheMeaningOfStringsCustomPropertiesAndMath) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a::after{content:\"  a;}/* b */  \"}", "a:after{content:\"  a;}/* b */  \"}"},
      {"a::Before,b::first-line,c::selection,d::first-letter{x:y}",
       "a:Before,b:first-line,c::selection,d:first-letter{x:y}"},
      {"a{--gap:  1.50px   2px ;--empty: ;--Color:#FFFFFF}",
       "a{--gap:1.50px 2px;--empty: ;--Color:#FFFFFF}"},
      {"a{width:calc( 100% - 0px );height:calc(1.5px * 2)}",
       "a{width:calc(100% - 0px);height:calc(1.5px*2)}"},
      {"a{margin:max(0px, 1.5em);padding:var(--x, 0.5px)}",
       "a{margin:max(0px,1.5em);padding:var(--x,0.5px)}"},
      // Inside math only the spelling of a number changes; its unit stays, also after zero.
      {"a{width:calc(0.50em + 0.0px - 1e1px);height:min(0.75em,(2.0 * 1.50rem))}",
       "a{width:calc(.5em + 0px - 10px);height:min(.75em,(2*1.5rem))}"},
      {"a{unicode-range:U+0025-00FF}", "a{unicode-range:U+0025-00FF}"},
      {"a{color:red;;;}", "a{color:red}"},
      {"@charset \"UTF-8\";a{b:c}", "@charset \"UTF-8\";a{b:c}"},
      {"a{font-family:White,Tan}", "a{font-family:White,Tan}"},
      // Escapes of characters beyond ASCII become the characters; ASCII and control escapes stay.
      {"a:before{content:\"\\f000\"}b:before{content:'\\e9 t\\1F600'}",
       "a:before{content:\"\xef\x80\x80\"}b:before{content:'\xc3\xa9t\xf0\x9f\x98\x80'}"},
      {"a:before{content:\"\\41\\a \\22\\9f x\"}", "a:before{content:\"\\41\\a \\22\\9f x\"}"},
      {"a{filter:progid:DXImageTransform.Microsoft.gradient(startColorstr='#80000000', "
       "enabled=false)}",
       "a{filter:progid:DXImageTransform.Microsoft.gradient(startColorstr='#80000000', "
       "enabled=false)}"},
  };
  for (const Case& c : cases) EXPECT_EQ(ok("text/css", c.in), c.out) << c.in;
}

TEST(minifyCSS, TidiesSelectorsRulesAndAtRules) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/* c */ h1 , h2  >  p  ~ a + b  .c :hover { x : y }", "h1,h2>p~a+b .c :hover{x:y}"},
      {"a [ href ^= \"x\" ] , a:not( .b ) { x:y }", "a [href^=x],a:not(.b){x:y}"},
      // Attribute values that read as one identifier lose their quotes.
      {"[lang|=\"en\"],[a=\"1b\"],[a=\"-x\"],[a=\"--x\"],[a=\"b\" i],[a=\"\"]{x:y}",
       "[lang|=en],[a=\"1b\"],[a=-x],[a=\"--x\"],[a=b i],[a=\"\"]{x:y}"},
      // A universal selector goes before what selects on its own; a combinator needs no blank.
      {"*:before,*.a,a *[x],*#i,*|*.b,*,* a{x:y}", ":before,.a,a [x],#i,*|*.b,*,* a{x:y}"},
      {".a + .b,.c ~ .d{x:y}", ".a+.b,.c~.d{x:y}"},
      // Neighbouring style rules with the same declarations share one, unless a selector that
      // some browser does not know could make it drop both.
      {".a{x:y}.b{x:y}.e{}.c:hover{x:y}d{x:z}", ".a,.b,.c:hover{x:y}d{x:z}"},
      {".a{x:y}.b::-moz-selection{x:y}.c:focus-visible{x:y}.d{x:y}",
       ".a{x:y}.b::-moz-selection{x:y}.c:focus-visible{x:y}.d{x:y}"},
      {"@media (x){.a{x:y}.b{x:y}}.c{x:y}@import \"i\";.d{x:y}a{b:c;&:x{d:e}}a{b:c}",
       "@media(x){.a,.b{x:y}}.c{x:y}@import\"i\";.d{x:y}a{b:c;&:x{d:e}}a{b:c}"},
      {".a{x:y}.b{x:y", ".a{x:y}.b{x:y"},
      // A comment is no blank: "a/**/b" is two type selectors side by side (and invalid).
      {"a/**/b{x:y}c/**/.d{x:z}", "a/**/b{x:y}c.d{x:z}"},
      {"a{}b{ }c{x:y}", "c{x:y}"},
      {"@media screen and (max-width: 767.98px) { a { } .b { x : y } }",
       "@media screen and (max-width:767.98px){.b{x:y}}"},
      {"@media (min-width:1px){a{}}", ""},
      {"@keyframes k { from { opacity: 0 } 50.0% { x: y } 100% { opacity: 1 } }",
       "@keyframes k{0%{opacity:0}50%{x:y}to{opacity:1}}"},
      {"@import url(\"a.css\") screen;@font-face{font-family:x;src:url(a.woff)}",
       "@import url(\"a.css\") screen;@font-face{font-family:x;src:url(a.woff)}"},
      {"@layer base;@layer base{}a{x:y}", "@layer base;@layer base{}a{x:y}"},
      {"a{color:red;&:hover{color:blue}}", "a{color:red;&:hover{color:blue}}"},
      {"a{b:c;&:x{}d:e;&:y{}}f{}g{h:i}", "a{b:c;d:e}g{h:i}"},
      {"<!-- a{x:y} -->", "a{x:y}"},
      {"a{b:\"open\n;c:d}", "a{b:\"open\n;c:d}"},
      // A string cut short after an escaped CR: a line feed after it would make one line end.
      {"a{b:'x\\\r\rc:d}", "a{b:'x\\\r\rc:d}"},
      {"a{w:0+7;x:1.5+.5;y:0px.;z:0e8e8}", "a{w:0 7;x:1.5.5;y:0.;z:0e8e8}"},
      {"a{\\\n: e}", "a{\\\n: e}"},
      {"\\\n{b:c\\\n}", "\\\n{b:c\\\n}"},
      {"@charset \"open\n;a{b:c}", "@charset \"open\n;a{b:c}"},
      // A blank after a selector's colon keeps the rule invalid, as a browser reads it.
      {": :before{x:y}a: hover{x:y}a:  :after{x:y}", ": :before{x:y}a: hover{x:y}a: :after{x:y}"},
      // Nor may dropped blanks make a universal selector redundant or an HTML comment's end
      // (after a name, "-->" is no comment's end).
      {"**.a{x:y}*.`{x:z}b--\t>c{x:y}", "**.a{x:y}*.`{x:z}b-->c{x:y}"},
      // An invalid selector does not join its neighbours' list, where it would void their rule.
      {"a{x:y}**.a{x:y}.1{x:y}#2{x:y}a*{x:y}b{x:y}.c,#d,*{x:y}",
       "a{x:y}**.a{x:y}.1{x:y}#2{x:y}a*{x:y}b,.c,#d,*{x:y}"},
      // An escaped backslash ends a name like any other character: no blank after it.
      {"a\\\\*{x:y}", "a\\\\*{x:y}"},
  };
  for (const Case& c : cases) EXPECT_EQ(ok("text/css", c.in), c.out) << c.in;
}

TEST(minifyCSS, SecondPassChangesNothing) {
  // Where an escape, a comment, a string or a lone backslash meets the next token, the first
  // output must read as the input did, and a second pass must find nothing more to do.
  for (auto [in, once] : {
           // Inside an attribute selector's brackets a "*" stays: blanks there only separate,
           // and dropping them must not make it look redundant next time.
           std::pair{"[\\\f*\f*[a]{x:y}", "[\\\n**[a]{x:y}"},
           std::pair{"[+*\n[", "[+*["},
           // A name may end in an escaped blank or an escape's own blank: what follows it and
           // could continue the name stays apart.
           std::pair{"[\\ \n7.", "[\\  7."},
           std::pair{"a\\31/**/ b{x:y}a{b:\\31/**/ 2}", "a\\31  b{x:y}a{b:\\31  2}"},
           std::pair{"\\31/**/2{x:y}", "\\31 /**/2{x:y}"},
           // Comments are no tokens: the rules look past them, and where a blank would mean
           // something (a combinator, a blank around an operator in math, a token list) an
           // empty comment keeps the tokens apart instead.
           std::pair{"*/**/[x]{x:y}a/**/*[x]{x:y}a:/**/:before{x:y}",
                     "[x]{x:y}a*[x]{x:y}a:before{x:y}"},
           std::pair{"@media a/**/b{c{x:y}}", "@media a/**/b{c{x:y}}"},
           // A custom property is a token list: blanks go only where no token can continue
           // into the next, and come only where one could ("<!--" is whole; a number takes no
           // "-" delimiter, nor a second fraction; "@" joins only what starts a name; "--" and
           // ">" meet as one token only where the "--" starts one).
           std::pair{"a{--x:<!--\\\\ -1e3-(1.5.5 .5.);--y:a-->;--z:-- >}",
                     "a{--x:<!--\\\\ -1e3-(1.5.5 .5.);--y:a-->;--z:-- >}"},
           std::pair{"a{--x:@1px @-+3 @/**/a;--y:<!/**/--a}",
                     "a{--x:@1px @-+3 @/**/a;--y:<!/**/--a}"},
           // Attribute matchers are single tokens to some browsers: apart, they stay apart.
           std::pair{"[a~/**/=b],[a|/**/|b],[a ^= b]{x:y}", "[a~ =b],[a| |b],[a^=b]{x:y}"},
           // A keyframe selector is judged by its value, not by how it is written.
           std::pair{"@keyframes k{100.0%{x:y}0100%{x:z}}", "@keyframes k{to{x:y}to{x:z}}"},
           // "<!--" and "-->" go only before a rule of the sheet: within a prelude, or before a
           // rule inside a block, they keep it invalid.
           std::pair{"a<!--{x:y}@media x{<!-- b{x:y}}<!-- c{x:y} -->",
                     "a<!--{x:y}@media x{<!-- b{x:y}}c{x:y}"},
           // Three colons stay three: the rule stays invalid.
           std::pair{":::after{x:y}a:/**/::before{x:y}", ":::after{x:y}a:::before{x:y}"},
           std::pair{"a{b:calc(1px/**/-/**/2px);c:d/**/e;--v:f/**/g;h:-/**/.5}",
                     "a{b:calc(1px/**/-/**/2px);c:d e;--v:f/**/g;h:- .5}"},
           // A hexadecimal escape in a string takes a line end after it as its own end.
           std::pair{"a{b:'\\31\nx';c:d}", "a{b:'\\31\nx';c:d}"},
           // A lone backslash escapes nothing before its line end, and must not escape the "!"
           // or, in a bad url, what follows the blank.
           std::pair{"a{b:\\\n!important;c:x\\\n}", "a{b:\\\n!important;c:x\\\n}"},
           std::pair{"a{b:url( a\\\n );c:url(a\\\n b)d}", "a{b:url(a\\\n);c:url(a\\\nb)d}"},
           // Rewrites look at the tokens, not at the text: a string next to a word is no family
           // name, a blank in an escape separates no values, a unit may end in a digit.
           std::pair{"a{font-family:\"a\" b,\"c d\";margin:\\31  \\31 ;b:1px2/**/-3}",
                     "a{font-family:\"a\" b,c d;margin:\\31  \\31 ;b:1px2 -3}"},
       }) {
    std::string first = ok("text/css", in);
    EXPECT_EQ(first, once) << in;
    EXPECT_EQ(ok("text/css", first), first) << in;
  }
}

TEST(minifyCSS, BoundsWhatWaitsToMerge) {
  // Many neighbours with the same declarations: merged into lists of bounded length, every
  // selector kept once, in order.
  std::string in, all;
  for (int i = 0; i < 30000; ++i) {
    in += ".c" + std::to_string(i) + "{color:red}\n";
    if (i) all += ',';
    all += ".c" + std::to_string(i);
  }
  std::string out = ok("text/css", in);
  std::string joined;
  size_t rules = 0;
  for (size_t at = 0; at < out.size(); ++rules) {
    size_t brace = out.find("{color:red}", at);
    ASSERT_NE(brace, std::string::npos) << out.substr(at, 80);
    EXPECT_LE(brace - at, size_t{64} << 10);
    if (at) joined += ',';
    joined += out.substr(at, brace - at);
    at = brace + 11;
  }
  EXPECT_GT(rules, 1u);
  EXPECT_EQ(joined, all);
  // A rule whose body passes the bound goes out as it is read, and merges with nothing.
  std::string body;
  for (int i = 0; i < 10000; ++i) body += "color:red;";
  body.pop_back();
  EXPECT_EQ(ok("text/css", "a{" + body + "}b{" + body + "}"), "a{" + body + "}b{" + body + "}");
}

TEST(minifyCSS, StopsOnUnterminatedOrBinaryInput) {
  EXPECT_EQ(run("text/css", "a{x:y} /* open").error, "unterminated comment");
  EXPECT_EQ(run("text/css", "a{content:\"open").error, "unterminated string");
  EXPECT_EQ(run("text/css", "a{b:url(x").error, "unterminated url");
  EXPECT_EQ(run("text/css", std::string("a{b:c}\0d", 8)).error, "NUL byte in input");
  Outcome bad = run("text/css", "a{b:c}\xff");
  EXPECT_EQ(bad.error, "invalid UTF-8");
  EXPECT_EQ(bad.text, "a{b:c}");
  EXPECT_EQ(run("text/css", "a{content:\"" + std::string(kMaxHeld + 1, 'x') + "\"}").error,
            "string too long");
  std::string commas = "a{b:";
  for (int i = 0; i < (1 << 20) + 1; ++i) commas += ",";
  EXPECT_EQ(run("text/css", commas).error, "rule too long");
  std::string nested;
  for (int i = 0; i < 5000; ++i) nested += "@media x{";
  EXPECT_EQ(run("text/css", nested).error, "nesting too deep");
}

TEST(minifyCSSInline, MinifiesDeclarationsWithoutABlock) {
  std::string out;
  ASSERT_FALSE(minifyCSSDeclarationsText(" color : #FF0000 ; margin: 0px ; ", out, Settings{}));
  EXPECT_EQ(out, "color:red;margin:0");
}

TEST(minifyJSON, DropsWhitespaceAndKeepsTokens) {
  std::string doc =
      "{ \"a b\" : [ 1.50 , -0 , 1E+2, true, false, null ],\n\t\"\\u00e9\\n\" : { } , \"c\": [ ] , "
      "\"é\":\"\\\"\" }";
  std::string min = ok("application/json", doc);
  EXPECT_EQ(min,
            "{\"a b\":[1.50,-0,1E+2,true,false,null],\"\\u00e9\\n\":{},\"c\":[],\"é\":\"\\\"\"}");
  EXPECT_EQ(nlohmann::json::parse(min), nlohmann::json::parse(doc));
  EXPECT_EQ(ok("application/json", " 1 \n 2 "), "1\n2");
  EXPECT_EQ(ok("application/json", "\xEF\xBB\xBF[ ]"), "[]");
}

TEST(minifyJSON, RejectsMalformedInput) {
  struct Case {
    std::string in;
    const char* error;
  } cases[] = {
      {"[1, 2", "unexpected end of input"},
      {"\"open", "unterminated string"},
      {"[1,]", "invalid value"},
      {"{\"a\" 1}", "expected ':'"},
      {"{1:2}", "expected object key"},
      {"[01]", "expected ',' or end of container"},
      {"[1.]", "invalid number"},
      {"\"a\x01\"", "control character in string"},
      {"\"\\x\"", "invalid escape in string"},
      {"[tru]", "invalid value"},
      {"", "unexpected end of input"},
      {"[\"\xc3\x28\"]", "invalid UTF-8"},
      {std::string(2 << 20, '['), "nesting too deep"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run("application/json", c.in).error, c.error) << c.in.substr(0, 20);
}

TEST(minifyXML, DropsCommentsAndWhitespaceAndSelfClosesEmptyElements) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<!-- c -->\n<r>\n  <a  x = 'v'   y=\"w\" >  text   here \n </a>\n "
       " <b></b>\n</r>\n",
       "<?xml version=\"1.0\"?><r><a x=\"v\" y=\"w\">text here</a><b/></r>"},
      {"<p>foo <b>bar</b> baz<!-- x -->qux</p>", "<p>foo <b>bar</b> bazqux</p>"},
      {"<r><![CDATA[  <keep>  ]]><?pi  as is ?></r>",
       "<r><![CDATA[  <keep>  ]]><?pi  as is ?></r>"},
      {"<!DOCTYPE r [ <!ENTITY e \"x\"> ]><r>&e;</r>",
       "<!DOCTYPE r [ <!ENTITY e \"x\"> ]><r>&e;</r>"},
      {"<r a='say \"hi\"' b=\"it's\"/>", "<r a='say \"hi\"' b=\"it's\"/>"},
      {"<r a=\"&quot;x&quot;\" b='&apos;' c=\"&quot;&apos;\"/>",
       "<r a='\"x\"' b=\"'\" c=\"&quot;'\"/>"},
      {"<r> <a/> </r>", "<r><a/></r>"},
      // A U+FEFF after a comment is text, not a byte-order mark: the comment stays, emptied, so
      // that a second pass does not take it for one.
      {"<!-- c -->\xEF\xBB\xBF<r/>", "<!---->\xEF\xBB\xBF<r/>"},
      {"<!---->\xEF\xBB\xBF<r/>", "<!---->\xEF\xBB\xBF<r/>"},
      {"<r> <pre xml:space=\"preserve\">  a\n <b> </b>  </pre> <c>  d  </c> </r>",
       "<r><pre xml:space=\"preserve\">  a\n <b> </b>  </pre><c>d</c></r>"},
  };
  for (const Case& c : cases) EXPECT_EQ(ok("text/xml", c.in), c.out) << c.in;
}

TEST(minifyXML, StopsOnUnterminatedMarkup) {
  EXPECT_EQ(run("text/xml", "<r><!-- open").error, "unterminated comment");
  EXPECT_EQ(run("text/xml", "<r><![CDATA[ open").error, "unterminated CDATA section");
  EXPECT_EQ(run("text/xml", "<r a=\"open").error, "unterminated attribute value");
  EXPECT_EQ(run("text/xml", "<r").error, "unterminated tag");
  EXPECT_EQ(run("text/xml", "<r a=b/>").error, "expected a quoted attribute value");
  EXPECT_EQ(run("text/xml", "<r>\x80</r>").error, "invalid UTF-8");
  std::string attrs = "<r";
  while (attrs.size() < kMaxHeld + 16) attrs += " a=''";
  EXPECT_EQ(run("text/xml", attrs + "/>").error, "tag too long");
}

TEST(minifyPathData, ShortensNumbersCommandsAndSeparators) {
  Settings whole;
  whole.decimals = 0;
  Settings exact;
  struct Case {
    const char* in;
    const Settings& s;
    const char* out;
  } cases[] = {
      {"M 10 20 L 30 40 L 50 60", exact, "M10 20 30 40 50 60"},
      {"M 4 6 L 4 11 L 4 20 L 3 20 L 3 21 z", exact, "M4 6V11 20H3V21z"},
      {"M 10.4 20.6 L 30 40", whole, "M10 21 30 40"},
      {"M100 100 L 101 101 L 102 102", exact, "M100 100 101 101 102 102"},
      {"M100 100 L 100 100", exact, "M100 100V100"},
      {"M1 1 L 1 2 L 1 2 C 1 2 1 2 1 2 H 1 L 5 5 z", exact, "M1 1V2L5 5z"},
      {"M1 1 C 2 2 3 3 4 4 L 4 4 S 5 5 6 6", exact, "M1 1C2 2 3 3 4 4V4S5 5 6 6"},
      {"m 1 1 l 2 2 z m 3 3", exact, "M1 1l2 2zm3 3"},
      {"M0 0 H 10 V 10 h -5 v -5", exact, "M0 0H10V10h-5v-5"},
      {"M0,0 C 0.5,0.5 1.5,-1.5 2,2", exact, "M0 0C.5.5 1.5-1.5 2 2"},
      {"M0 0 A 10 10 0 0 1 20 20", exact, "M0 0A10 10 0 0 1 20 20"},
      // Relative coordinates are rounded as absolute ones, so errors do not add up.
      {"M0 0 l 0.4 0.4 l 0.4 0.4 l 0.4 0.4", whole, "M0 0v0l1 1"},
      // Every segment keeps its form, relative or absolute: a renderer adds relative numbers up
      // in floating point, and the exact sum written as an absolute number may differ from
      // that by a pixel's edge. A line along one axis still loses the other coordinate.
      {"M 15.55 2.44 L 15.55 12.3 L 1.05 12.3 z", exact, "M15.55 2.44V12.3H1.05z"},
      {"M0 0 l 0.4 0.4 l 0.4 0.4 l 0.4 0.4", exact, "M0 0l.4.4.4.4.4.4"},
      {"m 0.1 0.2 l 0.1 0.2 L 0.30 0.600", exact, "M.1.2l.1.2L.3.6"},
      // Exponents are read apart from plain digits by renderers: a segment with one keeps its
      // numbers as written (and no line after it becomes h or v), and no exponent is made.
      {"M1e-3 2E2 L 1.5e1 -0.5e-1 L 0.50 0.25 L 15 0.75 h 0.10", exact,
       "M1e-3 2E2 1.5e1-0.5e-1.5.25 15 .75h.1"},
      {"M 1.5e1 3 L 15 4", exact, "M1.5e1 3 15 4"},
      {"M 0.0000005 1000000 h 0.10", exact, "M.0000005 1000000h.1"},
      {"M 3.14159265358979323846 0 h 1", exact, "M3.14159265358979323846 0h1"},
      // A number that cannot be held exactly leaves the path as it was.
      {"M 1e999 0 L 1 1", exact, "M 1e999 0 L 1 1"},
      {"not a path", exact, "not a path"},
      {"M0 0 L 1", exact, "M0 0 L 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(minifyPathData(c.in, c.s), c.out) << c.in;
}

TEST(minifySVG, ShortensAttributesAndDropsEditorData) {
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
      "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\"\n"
      "     version=\"1.1\" x=\"0\" y=\"0px\"\n"
      "     width=\"24.5px\" viewBox=\"0, 0, 24.4, 24\" inkscape:version=\"1.0\">\n"
      "  <metadata><rdf:RDF><cc:Work/></rdf:RDF></metadata>\n"
      "  <sodipodi:namedview pagecolor=\"#ffffff\"/>\n"
      "  <style type=\"text/css\">\n .a { fill : #FF0000 ; }\n </style>\n"
      "  <path d=\"M 1 1 L 2 2\" fill=\"#FFFFFF\" opacity=\"1\" style=\"stroke: black; "
      "stroke-width: 2px\"/>\n"
      "  <polygon points=\"1.5,2.5 3,4 -5,-6\" transform=\"rotate(45.5)\"/>\n"
      "</svg>\n";
  EXPECT_EQ(ok("image/svg+xml", svg),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24.5\" viewBox=\"0 0 24.4 24\">"
            "<style>.a{fill:red}</style>"
            "<path d=\"M1 1 2 2\" fill=\"#fff\" style=\"stroke:#000;stroke-width:2px\"/>"
            "<polygon points=\"1.5 2.5 3 4 -5-6\" transform=\"rotate(45.5)\"/></svg>");
  // A points list needs a separator between its pairs, also before a minus sign (a renderer
  // that reads "0-40 40 40-40 40" draws nothing); within a pair it does not.
  for (auto [in, out] :
       {std::pair{"0,-40 40,40 -40,40", "0-40 40 40 -40 40"},
        std::pair{"1, .5  .5,.5 -1-1", "1 .5 .5.5 -1-1"}, std::pair{"1 2 3", "1 2 3"}}) {
    EXPECT_EQ(ok("image/svg+xml", std::string("<svg><polyline points=\"") + in + "\"/></svg>"),
              std::string("<svg><polyline points=\"") + out + "\"/></svg>");
  }
  // Numbers keep their values in style elements and attributes too.
  EXPECT_EQ(
      ok("image/svg+xml",
         "<svg><style>.a{opacity:0.25;stroke-width:1.50px}</style>"
         "<path d=\"M 15.55 2.44 l 0.10 0\" style=\"opacity: 0.5; line-height: 1.5\"/></svg>"),
      "<svg><style>.a{opacity:.25;stroke-width:1.5px}</style>"
      "<path d=\"M15.55 2.44h.1\" style=\"opacity:.5;line-height:1.5\"/></svg>");
  EXPECT_EQ(run("image/svg+xml", "<svg><metadata>").error, "unterminated element");
  // Whether or not the element would go: a second pass must accept what the first wrote.
  EXPECT_EQ(run("image/svg+xml", "<defs><text><?xml <style?>").error, "unterminated element");
  EXPECT_EQ(run("text/xml", "<r><a></a>").error, "unterminated element");
  EXPECT_EQ(ok("image/svg+xml", "<svg> <script>\n// note\nf()\n</script> </svg>"),
            "<svg><script>\n// note\nf()\n</script></svg>");
  // Style text that is not plain CSS, or not wholly inside one CDATA section, stays as it is.
  EXPECT_EQ(ok("image/svg+xml", "<svg><style>a<![CDATA[ b{c:d} ]]></style></svg>"),
            "<svg><style>a<![CDATA[ b{c:d} ]]></style></svg>");
  EXPECT_EQ(ok("image/svg+xml", "<svg><style><![CDATA[ b > c { d : e } ]]></style></svg>"),
            "<svg><style>b>c{d:e}</style></svg>");
  EXPECT_EQ(ok("image/svg+xml", "<svg><style> b { c : &lt; } </style><style/></svg>"),
            "<svg><style> b { c : &lt; } </style><style/></svg>");
}

// A document without style sheets, scripts or animation: ids, definitions and groups matter
// only where something refers to them, and styles only as the properties they set.
TEST(minifySVG, SimplifiesPlainDocuments) {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:svg=\"http://www.w3.org/2000/svg\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
      "<defs id=\"d\"><linearGradient id=\"used\"><stop offset=\"0\" "
      "style=\"stop-color:#fff;stop-opacity:1\"/></linearGradient><linearGradient id=\"unused\"/>"
      "<path id=\"p\" d=\"M0 0H1\"/></defs>\n"
      "<g id=\"layer1\"><g "
      "style=\"fill:#000;fill-opacity:1;stroke:none;-inkscape-stroke:x\">"
      "<rect id=\"r1\" width=\"1\" height=\"1\" style=\"fill:url(#used);stroke-width:1\"/></g>\n"
      // Under a group that sets fill, the initial value is no longer redundant.
      "<g style=\"fill:red\"><rect width=\"2\" height=\"2\" "
      "style=\"fill:#000;fill-opacity:1\"/></g>\n"
      // Content drawn through use inherits from the use: its properties stay.
      "<g id=\"p2\" style=\"fill-opacity:1\"><rect width=\"3\" height=\"3\" fill=\"#000\"/></g>"
      "<use xlink:href=\"#p\" fill=\"red\"/><use xlink:href=\"#p2\" fill-opacity=\".5\"/></g>\n"
      // A style wins over the attribute it overrides; a long style stays one.
      "<rect width=\"4\" height=\"4\" fill=\"red\" style=\"fill:#00f\"/>"
      "<rect width=\"5\" height=\"5\" style=\"fill:#00f;stroke:red;stroke-width:2;opacity:.5\"/>\n"
      "</svg>";
  EXPECT_EQ(
      ok("image/svg+xml", svg),
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
      "<defs><linearGradient id=\"a\"><stop offset=\"0\" stop-color=\"#fff\"/></linearGradient>"
      "<path id=\"b\" d=\"M0 0H1\"/></defs>"
      "<rect width=\"1\" height=\"1\" fill=\"url(#a)\"/>"
      "<g fill=\"red\"><rect width=\"2\" height=\"2\" fill=\"#000\"/></g>"
      "<g id=\"c\" fill-opacity=\"1\"><rect width=\"3\" height=\"3\" fill=\"#000\"/></g>"
      "<use xlink:href=\"#b\" fill=\"red\"/><use xlink:href=\"#c\" fill-opacity=\".5\"/>"
      "<rect width=\"4\" height=\"4\" fill=\"#00f\"/>"
      "<rect width=\"5\" height=\"5\" style=\"fill:#00f;stroke:red;stroke-width:2;opacity:.5\"/>"
      "</svg>");
  // What an element inherits anyway; whitespace outside text, which never renders, also where
  // xml:space asks to keep it; the numbers of transforms and opacities.
  EXPECT_EQ(ok("image/svg+xml",
               "<svg xml:space=\"preserve\">\n <g fill=\"#123456\" stroke=\"red\">\n"
               "  <path fill=\"#123456\" stroke=\"#00f\" d=\"M0 0\"/>\n"
               "  <g transform=\"matrix(1.0, 0, 0, 1, 0.5, -0.25) translate(2)\" opacity=\"0.50\">"
               "<text> a  b </text></g>\n </g>\n</svg>"),
            "<svg xml:space=\"preserve\"><g fill=\"#123456\" stroke=\"red\">"
            "<path stroke=\"#00f\" d=\"M0 0\"/>"
            "<g transform=\"matrix(1 0 0 1 .5 -.25) translate(2)\" opacity=\".5\">"
            "<text> a  b </text></g></g></svg>");
  // A sprite sheet: other documents use its symbols by id, so ids and definitions stay.
  EXPECT_EQ(ok("image/svg+xml",
               "<svg><defs><symbol id=\"icon-a\"><path id=\"p\" d=\"M0 0H1\"/></symbol></defs>"
               "<g id=\"g\"><rect width=\"1\"/></g></svg>"),
            "<svg><defs><symbol id=\"icon-a\"><path id=\"p\" d=\"M0 0H1\"/></symbol></defs>"
            "<g id=\"g\"><rect width=\"1\"/></g></svg>");
  // An editor's private namespace (bound to any prefix) and what it names.
  EXPECT_EQ(ok("image/svg+xml",
               "<svg xmlns:x=\"http://ns.adobe.com/AdobeIllustrator/10.0/\" "
               "xmlns=\"http://www.w3.org/2000/svg\"><x:pgf>QUFB</x:pgf>"
               "<g x:knockout=\"Off\"><rect width=\"1\"/></g></svg>"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"1\"/></svg>");
  // A number with an exponent keeps it, and none is made: an SVG parser computes the two forms
  // differently, and the pixels with them.
  EXPECT_EQ(
      ok("image/svg+xml",
         "<svg><rect width=\"0.000001\" height=\"2E2\" "
         "transform=\"matrix(1.200955,-5.698484e-3,-6.472671e-2,1.219478,87.69701,-18.28873)\"/>"
         "</svg>"),
      "<svg><rect width=\".000001\" height=\"2E2\" "
      "transform=\"matrix(1.200955 -5.698484e-3 -6.472671e-2 1.219478 87.69701 -18.28873)\"/>"
      "</svg>");
  // A declaration compares as the attribute it becomes (1px is 1), so that a second pass
  // finds nothing more.
  std::string units =
      ok("image/svg+xml",
         "<svg><text>a</text><path d=\"M0 0h1\" style=\"stroke-width:1px;fill:red\"/>"
         "<g style=\"stroke-width:2px\"><path d=\"M0 0h1\" stroke-width=\"2\"/>"
         "<path d=\"M0 0h2\"/></g></svg>");
  EXPECT_EQ(units,
            "<svg><text>a</text><path d=\"M0 0h1\" fill=\"red\"/><g stroke-width=\"2\">"
            "<path d=\"M0 0h1\"/><path d=\"M0 0h2\"/></g></svg>");
  EXPECT_EQ(ok("image/svg+xml", units), units);
  // A style sheet may select by id, by nesting or by anything the style says: all stay.
  std::string styled =
      "<svg><style>#a{fill:red}</style><g id=\"a\"><g><rect style=\"fill:#000\"/></g></g></svg>";
  EXPECT_EQ(
      ok("image/svg+xml", styled),
      "<svg><style>#a{fill:red}</style><g id=\"a\"><g><rect style=\"fill:#000\"/></g></g></svg>");
}

TEST(minifySVG, SecondPassChangesNothing) {
  // Whitespace inside an element that goes (editor data, metadata) goes with it, whatever
  // markup stands there: a blank must not appear once and vanish on the next pass.
  for (auto [in, once] : {
           std::pair{"<sketch:>\a\r<?></\x16>", ""},
           std::pair{"<svg><sketch:x>\a\r<![CDATA[x]]></sketch:x>y</svg>", "<svg>y</svg>"},
           std::pair{"<svg><metadata> a <?p?></metadata><rect/></svg>", "<svg><rect/></svg>"},
           // ... and the whitespace before it, or before a group that goes, waits for what
           // follows: one blank, where one was.
           std::pair{"<svg><text>a <metadata>x</metadata>b</text></svg>",
                     "<svg><text>a b</text></svg>"},
           std::pair{"<svg>x\r<g>\n>y</g></svg>", "<svg>x >y</svg>"},
       }) {
    std::string first = ok("image/svg+xml", in);
    EXPECT_EQ(first, once) << in;
    EXPECT_EQ(ok("image/svg+xml", first), first) << in;
  }
}

// A plain document's structure: shapes drawn in several places become one definition and uses
// that carry the inherited properties; inherited properties every child of a group sets alike
// move to the group, or go where the group inherits them anyway. A second pass changes nothing.
TEST(minifySVG, ReusesShapesAndHoistsSharedProperties) {
  const std::string rect = "x=\"1\" y=\"2\" width=\"30\" height=\"40\" transform=\"rotate(45)\"";
  struct Case {
    std::string input, output;
  } cases[] = {
      // Same geometry and opacity, other fills: a definition; another opacity: a shape apart.
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"><g fill=\"red\"><rect " + rect +
           " opacity=\".5\" fill=\"#00f\"/><rect " + rect +
           " opacity=\".5\" fill=\"#0f0\"/><rect " + rect +
           " opacity=\".4\" fill=\"#0f0\"/></g></svg>",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
       "<defs><rect id=\"a\" " +
           rect +
           " opacity=\".5\"/></defs><g fill=\"red\"><use xlink:href=\"#a\" fill=\"#00f\"/>"
           "<g fill=\"#0f0\"><use xlink:href=\"#a\"/><rect " +
           rect + " opacity=\".4\"/></g></g></svg>"},
      // Too short to be worth a definition; a shape with an id is used as it is.
      {"<svg><path d=\"M0 0h1\" fill=\"red\"/><path d=\"M0 0h1\" fill=\"#00f\"/></svg>",
       "<svg><path d=\"M0 0h1\" fill=\"red\"/><path d=\"M0 0h1\" fill=\"#00f\"/></svg>"},
      {"<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><rect id=\"r\" " + rect +
           "/><rect id=\"s\" " + rect + "/><use xlink:href=\"#r\"/><use xlink:href=\"#s\"/></svg>",
       "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><rect id=\"a\" " + rect +
           "/><rect id=\"b\" " + rect + "/><use xlink:href=\"#a\"/><use xlink:href=\"#b\"/></svg>"},
      // Shared by every child: moved up; the inner group's own stroke is replaced; at the value
      // the group inherits anyway it goes altogether. Neighbours that share a property go into
      // a group of their own.
      {"<svg><g transform=\"scale(2)\"><path d=\"M0 0h5v5z\" fill-rule=\"evenodd\" fill=\"#123\"/>"
       "<path d=\"M9 9h5v5z\" fill-rule=\"evenodd\" fill=\"#123\"/></g>"
       "<g fill-rule=\"evenodd\" stroke=\"red\"><path d=\"M0 0h5v5z\" fill-rule=\"evenodd\"/>"
       "<g opacity=\".5\" stroke=\"red\"><path d=\"M9 9h5v5z\" stroke=\"#00f\"/>"
       "<path d=\"M1 9h5v5z\" stroke=\"#00f\"/></g></g>"
       "<g opacity=\".5\"><path d=\"M0 0h1\" fill=\"#000\"/><path d=\"M0 0h2\" fill=\"#000\"/></g>"
       "</svg>",
       "<svg><g fill-rule=\"evenodd\"><g transform=\"scale(2)\" fill=\"#123\">"
       "<path d=\"M0 0h5v5z\"/><path d=\"M9 9h5v5z\"/></g><g stroke=\"red\">"
       "<path d=\"M0 0h5v5z\"/><g opacity=\".5\" stroke=\"#00f\"><path d=\"M9 9h5v5z\"/>"
       "<path d=\"M1 9h5v5z\"/></g></g></g><g opacity=\".5\"><path d=\"M0 0h1\"/>"
       "<path d=\"M0 0h2\"/></g></svg>"},
      // No new group across an element with an id, nor inside definitions (where a group's
      // children still hand it what they all share: a use copies the group with it).
      {"<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><defs><g id=\"d\">"
       "<path d=\"M0 0h1\" fill-rule=\"evenodd\"/><path d=\"M0 0h2\" fill-rule=\"evenodd\"/>"
       "<path d=\"M0 0h3\" fill-rule=\"evenodd\"/></g></defs><use xlink:href=\"#d\"/>"
       "<path d=\"M0 0h1\" fill-rule=\"evenodd\"/><path id=\"p\" d=\"M0 0h2\" "
       "fill-rule=\"evenodd\"/><path d=\"M0 0h3\" fill-rule=\"evenodd\"/>"
       "<use xlink:href=\"#p\"/></svg>",
       "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><defs><g id=\"a\" "
       "fill-rule=\"evenodd\"><path d=\"M0 0h1\"/><path d=\"M0 0h2\"/><path d=\"M0 0h3\"/>"
       "</g></defs><use xlink:href=\"#a\"/>"
       "<path d=\"M0 0h1\" fill-rule=\"evenodd\"/><path id=\"b\" d=\"M0 0h2\" "
       "fill-rule=\"evenodd\"/><path d=\"M0 0h3\" fill-rule=\"evenodd\"/>"
       "<use xlink:href=\"#b\"/></svg>"},
      // A child that something uses inherits from the use: nothing moves. A style sheet could
      // select anything: the structure stays.
      {"<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><g opacity=\".5\">"
       "<path id=\"p\" d=\"M0 0h1\" stroke=\"red\"/><path d=\"M0 0h2\" stroke=\"red\"/></g>"
       "<use xlink:href=\"#p\"/></svg>",
       "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><g opacity=\".5\">"
       "<path id=\"a\" d=\"M0 0h1\" stroke=\"red\"/><path d=\"M0 0h2\" stroke=\"red\"/></g>"
       "<use xlink:href=\"#a\"/></svg>"},
      {"<svg><style>path{fill:red}</style><g opacity=\".5\"><rect " + rect +
           " stroke=\"red\"/><rect " + rect + " stroke=\"red\"/></g></svg>",
       "<svg><style>path{fill:red}</style><g opacity=\".5\"><rect " + rect +
           " stroke=\"red\"/><rect " + rect + " stroke=\"red\"/></g></svg>"},
  };
  for (const Case& c : cases) {
    std::string once = ok("image/svg+xml", c.input);
    EXPECT_EQ(once, c.output) << c.input;
    EXPECT_EQ(ok("image/svg+xml", once), once) << c.input;
  }
}

// Properties that cannot change the drawing go: enable-background (which no renderer reads),
// color without currentColor, markers without marker elements, overflow where no viewport is
// made, font properties without text or font-relative lengths, a use's size without viewports
// to refer to. Where the document could use them, they stay.
TEST(minifySVG, DropsPropertiesThatCannotMatter) {
  testkit::expectCases(
      [](std::string_view in) -> Result<std::string> { return ok("image/svg+xml", in); },
      {
          {"<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\" enable-background=\"new 0 0 10 10\">"
           "<path id=\"p\" d=\"M0 0h1\" style=\"color:#000;font-size:12px;overflow:visible;"
           "fill:#fff;fill-rule:evenodd;marker:none;enable-background:accumulate\"/>"
           "<use xlink:href=\"#p\" width=\"1440\" height=\"1152\"/>"
           "<g font-family=\"Sans\" overflow=\"visible\"><rect width=\"1\"/></g></svg>",
           "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><path id=\"a\" d=\"M0 0h1\" "
           "fill=\"#fff\" fill-rule=\"evenodd\"/><use xlink:href=\"#a\"/><rect "
           "width=\"1\"/></svg>"},
          {"<svg><path d=\"M0 0h1\" fill=\"currentColor\" color=\"red\" font-size=\"2\" "
           "stroke-width=\"1em\" marker-end=\"url(#m)\"/><marker id=\"m\"/>"
           "<g font-size=\"3\"><text>a</text></g><svg overflow=\"visible\"/></svg>",
           "<svg><path d=\"M0 0h1\" fill=\"currentColor\" color=\"red\" font-size=\"2\" "
           "stroke-width=\"1em\" marker-end=\"url(#a)\"/><marker id=\"a\"/>"
           "<g font-size=\"3\"><text>a</text></g><svg overflow=\"visible\"/></svg>"},
          // With a style sheet only enable-background goes, and not where a selector could
          // test an attribute's value.
          {"<svg><style>a{fill:red}</style><path d=\"M0 0h1\" "
           "style=\"enable-background:new;fill:#00f\" enable-background=\"new\"/>"
           "<path style=\"enable-background:new\" color=\"red\"/></svg>",
           "<svg><style>a{fill:red}</style><path d=\"M0 0h1\" style=\"fill:#00f\"/>"
           "<path color=\"red\"/></svg>"},
          {"<svg><style>[style*=enable]{fill:red}</style><path d=\"M0 0h1\" "
           "style=\"enable-background:new;fill:#00f\" enable-background=\"new\"/></svg>",
           "<svg><style>[style*=enable]{fill:red}</style><path d=\"M0 0h1\" "
           "style=\"enable-background:new;fill:#00f\" enable-background=\"new\"/></svg>"},
      });
}

// Definitions in a plain document: gradients alike become one, definitions that only unused
// ones refer to go, and every id becomes the shortest free name, references following.
TEST(minifySVG, MergesDefinitionsAndShortensIds) {
  struct Case {
    std::string input, output;
  } cases[] = {
      // Gradients alike become one; definitions only unused ones refer to go.
      {"<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><defs><linearGradient id=\"base\"><stop "
       "offset=\"0\" stop-color=\"red\"/></linearGradient><linearGradient id=\"g1\" "
       "xlink:href=\"#base\" x2=\"1\"/><linearGradient id=\"g2\" xlink:href=\"#base\" "
       "x2=\"1\"/><radialGradient id=\"only\" xlink:href=\"#orphan\"/><linearGradient "
       "id=\"orphan\"><stop offset=\"1\"/></linearGradient></defs><rect width=\"1\" "
       "fill=\"url(#g1)\"/><rect width=\"2\" fill=\"url(#g2)\"/></svg>",
       "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><defs><linearGradient id=\"a\"><stop "
       "offset=\"0\" stop-color=\"red\"/></linearGradient><linearGradient id=\"b\" "
       "xlink:href=\"#a\" x2=\"1\"/></defs><g fill=\"url(#b)\"><rect width=\"1\"/><rect "
       "width=\"2\"/>"
       "</g></svg>"},
      // Merged in turn once their references are; a name referred to without an element
      // of that id is never given out.
      {"<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><defs><linearGradient id=\"x1\"><stop "
       "offset=\"0\" stop-color=\"red\"/></linearGradient><linearGradient id=\"x2\"><stop "
       "offset=\"0\" stop-color=\"red\"/></linearGradient><linearGradient id=\"y1\" "
       "xlink:href=\"#x1\"/><linearGradient id=\"y2\" xlink:href=\"#x2\"/></defs><rect width=\"1\" "
       "fill=\"url(#y1)\"/><rect width=\"2\" fill=\"url(#y2)\"/><path d=\"M0 0h1\" "
       "fill=\"url(#a)\"/></svg>",
       "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><defs><linearGradient id=\"b\"><stop "
       "offset=\"0\" stop-color=\"red\"/></linearGradient><linearGradient id=\"c\" "
       "xlink:href=\"#b\"/></defs><g fill=\"url(#c)\"><rect width=\"1\"/><rect width=\"2\"/>"
       "</g><path d=\"M0 0h1\" fill=\"url(#a)\"/></svg>"},
      // The content a dropped definition used no longer inherits from a use: what it sets
      // again goes (the document is minified until nothing changes).
      {"<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><defs><use id=\"u\" "
       "xlink:href=\"#x\"/></defs><g id=\"x\" fill=\"red\"><path d=\"M0 0h1\" fill=\"red\"/>"
       "<path d=\"M0 0h2\" fill=\"#00f\"/></g></svg>",
       "<svg><g fill=\"red\"><path d=\"M0 0h1\"/><path d=\"M0 0h2\" fill=\"#00f\"/></g></svg>"},
      // An id referred to in another form (a link into another document that happens to
      // share the name): no id is renamed.
      {"<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><defs><path id=\"p\" d=\"M0 "
       "0h1\"/></defs><use xlink:href=\"#p\"/><a xlink:href=\"other.svg#p\"><rect "
       "width=\"1\"/></a></svg>",
       "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><defs><path id=\"p\" d=\"M0 "
       "0h1\"/></defs><use xlink:href=\"#p\"/><a xlink:href=\"other.svg#p\"><rect "
       "width=\"1\"/></a></svg>"},
      // With a style sheet ids are renamed only: its rules refer to them through url(#id)...
      {"<svg><style>.st1{fill:url(#SVGID_1_);stroke:#05475c}</style><defs><linearGradient "
       "id=\"SVGID_1_\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient></defs><rect "
       "id=\"Calque_1\" class=\"st1\" width=\"1\" fill=\"url(#SVGID_1_)\"/></svg>",
       "<svg><style>.st1{fill:url(#a);stroke:#05475c}</style><defs><linearGradient id=\"a\"><stop "
       "offset=\"0\" stop-color=\"red\"/></linearGradient></defs><rect id=\"b\" class=\"st1\" "
       "width=\"1\" fill=\"url(#a)\"/></svg>"},
      // ...but not where a selector names an id or tests an attribute.
      {"<svg><style>#SVGID_1_ stop{stop-color:red}</style><linearGradient id=\"SVGID_1_\"><stop "
       "offset=\"0\"/></linearGradient><rect width=\"1\" fill=\"url(#SVGID_1_)\"/></svg>",
       "<svg><style>#SVGID_1_ stop{stop-color:red}</style><linearGradient id=\"SVGID_1_\"><stop "
       "offset=\"0\"/></linearGradient><rect width=\"1\" fill=\"url(#SVGID_1_)\"/></svg>"},
      {"<svg><style>[id^=SVG]{fill:red}</style><rect id=\"SVGID_1_\" width=\"1\"/></svg>",
       "<svg><style>[id^=SVG]{fill:red}</style><rect id=\"SVGID_1_\" width=\"1\"/></svg>"},
  };
  for (const Case& c : cases) {
    std::string once = ok("image/svg+xml", c.input);
    EXPECT_EQ(once, c.output) << c.input;
    EXPECT_EQ(ok("image/svg+xml", once), once) << c.input;
  }
}

}  // namespace
}  // namespace zoze::minify
