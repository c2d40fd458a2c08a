#include "minifier/html.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "minifier/minifier.h"
#include "minifier/test_support.h"

namespace zoze::minify {
namespace {

using testkit::viaRegistry;

void expectCases(std::initializer_list<testkit::Case> cases) {
  testkit::expectCases(minifyHTMLText, cases);
}

TEST(minifyHTML, LeavesOutDocumentTagsAndOptionalEndTags) {
  expectCases({
      {"<!DOCTYPE html>\n<html>\n<head>\n<title> A  title </title>\n</head>\n<body>\n"
       "<p>Hello   <b>big</b>  world</p>\n<p>Next</p>\n</body>\n</html>\n",
       "<!doctype html><title>A title</title><p>Hello <b>big</b> world</p> <p>Next"},
      {"<html lang=\"en\"><head><meta charset=\"utf-8\"></head><body class=\"x\"><p>a</p></body>",
       "<html lang=en><meta charset=utf-8><body class=x><p>a"},
      {"<html><head></head><body><script src=\"a.js\"></script><p>a</p></body></html>",
       "<body><script src=a.js></script><p>a"},
      {"<ul><li>a</li><li>b</li></ul>", "<ul><li>a<li>b</ul>"},
      {"<table>\n<tr><td>1</td> <td>2</td></tr>\n<tr><th>3</th></tr>\n</table>",
       "<table><tr><td>1<td>2<tr><th>3</table>"},
      {"<dl><dt>t</dt><dd>d</dd></dl>", "<dl><dt>t<dd>d</dl>"},
      {"<select><option>a</option><option>b</option></select>",
       "<select><option>a<option>b</select>"},
      {"<div><p>a</p><div>b</div></div>", "<div><p>a<div>b</div></div>"},
      {"<a href=\"x\"><p>t</p></a>", "<a href=x><p>t</p></a>"},
      {"<p>a</p><span>b</span>", "<p>a</p><span>b</span>"},
      {"<p>a</p>tail", "<p>a</p>tail"},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\"\n "
       "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">",
       "<!doctype html>"},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"},
  });
}

TEST(minifyHTML, CollapsesWhitespaceWhereItRenders) {
  expectCases({
      {"<div>\n  <span> a </span> <span> b </span>\n</div>",
       "<div> <span> a </span> <span> b </span> </div>"},
      {"<p>one\n\n  two\t three</p>", "<p>one two three"},
      {"<div> <pre>  a\n  <b> b </b>\n </pre> </div>",
       "<div> <pre>  a\n  <b> b </b>\n </pre> </div>"},
      {"<p><textarea>  x\n  y </textarea>  z</p>", "<p><textarea>  x\n  y </textarea> z"},
      {"<p>a <img src=\"i.png\"> b</p>", "<p>a <img src=i.png> b"},
      {"<p>a <br> b</p>", "<p>a <br> b"},
      {"<p>a<!-- c --> <!--[if IE]>x<![endif]-->b</p>", "<p>a b"},
      {"<p>1 < 2 &lt; 3</p>", "<p>1 < 2 &lt; 3"},
      {"<p>a &gt; b &amp; c &amp;amp; d &quot;e&quot; &#x41; &nbsp;</p>",
       "<p>a > b & c &amp;amp; d \"e\" &#x41; &nbsp;"},
  });
}

// A style sheet may make any element inline (or inline-block, or give it generated content),
// so a run of whitespace between tags becomes one blank rather than nothing; it goes only where
// the document's structure keeps it from rendering whatever the style.
TEST(minifyHTML, KeepsWhitespaceThatAStyleCanRender) {
  expectCases({
      // Icons drawn by ::before on empty elements keep their distance from the labels.
      {"<button><i class=\"fa fa-star\"></i> Star <span class=\"glyphicon\"></span> "
       "<span class=\"glyphicon\"></span> Remove</button>",
       "<button><i class=\"fa fa-star\"></i> Star <span class=glyphicon></span> "
       "<span class=glyphicon></span> Remove</button>"},
      {"<p><img src=a.png> <img src=b.png></p>", "<p><img src=a.png> <img src=b.png>"},
      // Items laid out inline: the blank between them needs the end tag written.
      {"<ul class=c>\n<li><a>Home</a> &#187;</li>\n<li><a>Library</a></li>\n</ul>",
       "<ul class=c> <li><a>Home</a> &#187;</li> <li><a>Library</a></li> </ul>"},
      {"<div class=btn-group>\n  <button>a</button>\n</div>\n<div class=btn-group>b</div>",
       "<div class=btn-group> <button>a</button> </div> <div class=btn-group>b</div>"},
      {"<p>a</p>\n<!-- x -->\n<p>b</p>", "<p>a</p> <p>b"},
      // Structure where whitespace never renders: the document level and the head, tables,
      // select lists; the end of the document.
      {"\n<!doctype html>\n<html>\n <head>\n  <meta charset=utf-8>\n  <title>t</title>\n "
       "</head>\n <body>\n  <p>x</p>\n </body>\n</html>\n",
       "<!doctype html><meta charset=utf-8><title>t</title><p>x"},
      {"<table>\n <thead>\n  <tr>\n   <th>h</th>\n  </tr>\n </thead>\n <tr>\n   <td> a </td>\n"
       "   <td><table> <tr> <td>1</td> </tr> </table></td>\n </tr>\n</table>",
       "<table><thead><tr><th>h</thead><tr><td> a <td><table><tr><td>1</table></table>"},
      {"<table><colgroup> <col> </colgroup> <caption> c </caption></table>",
       "<table><colgroup><col><caption> c </table>"},
      {"<select>\n <option>New York</option>\n <optgroup label=g>\n  <option>b</option>\n"
       " </optgroup>\n</select> after",
       "<select><option>New York<optgroup label=g><option>b</select> after"},
      // A cell's content is not structure: its blanks stay.
      {"<table><tr><td><span>a</span> <span>b</span></td></tr></table>",
       "<table><tr><td><span>a</span> <span>b</span></table>"},
  });
}

// What the first pass writes, the second leaves as it is: a "<" or "&" of text that a dropped
// comment or left-out tag joins to the following text is written so that it cannot start a tag
// or a reference there, and only then.
TEST(minifyHTML, SecondPassChangesNothing) {
  for (auto [in, once] :
       {std::pair{"a <\n</html>/b", "a < /b"}, std::pair{"x<<html>b", "x&lt;b"},
        std::pair{"x&amp;<!---->lt;", "x&amp;lt;"}, std::pair{"x&<!---->lt;", "x&amp;lt;"},
        std::pair{"&<<", "&<<"}, std::pair{"&&</>.&<!---->#&", "&&.&amp;#&"},
        std::pair{"x<<!---->b <<!---->3", "x&lt;b <3"}, std::pair{"<p a/=b>x", "<p a /=b>x"},
        std::pair{"<p a=b/c /=d>x", "<p a=b/c /=d>x"}, std::pair{"<p>x</p></body>y", "<p>x</p>y"},
        // A left-out document tag settles nothing: the blank before it still goes at the end.
        std::pair{"<\t<body>", "<"}, std::pair{"<p>a</p> <body>\n", "<p>a"},
        std::pair{"a <html>\nb", "a b"},
        // The blank before an optional end tag waits with it, and goes with it at the end.
        std::pair{"<\n</p>", "<"}, std::pair{"<p>a </p>", "<p>a"},
        std::pair{"<ul><li>a </li><li>b</ul>", "<ul><li>a <li>b</ul>"},
        std::pair{"<li><p>a</p> </li>x", "<li><p>a</p> </li>x"},
        // End tags that the end of the document takes away go together; one that keeps the
        // end tag before it closes something else, and stays too.
        std::pair{"</dt></dt>", ""}, std::pair{"<dt>a</dt> </dt>", "<dt>a"},
        std::pair{"</dt></dt><dt>", "</dt></dt><dt>"},
        std::pair{"</dt></dt><!DOCTYPE>", "</dt></dt><!DOCTYPE>"},
        // Table structure goes only where what follows closes it too, and an end tag of table
        // structure that closes nothing is ignored, as a parser ignores it.
        std::pair{"<tbody></tbody></o>\t<y>", "<tbody></tbody></o> <y>"},
        std::pair{"<table><tr><td>a</tr>\n</tr><tr><td>b</table>",
                  "<table><tr><td>a<tr><td>b</table>"},
        std::pair{"a</td> b", "a b"},
        std::pair{"<table><tr><td><select><option>a</td>b</table>",
                  "<table><tr><td><select><option>a</td>b</table>"},
        // Markup that goes must not join text into a reference: an empty comment stays.
        std::pair{"&gr<head>ave;", "&gr<!---->ave;"}, std::pair{"&amp<!-- x -->;", "&amp<!---->;"},
        std::pair{"&gr<b>ave;", "&gr<b>ave;"},
        // Style sheets and style attributes: the CSS minifier's own second pass.
        std::pair{"<style>[>*.\ny", "<style>[>*.y"}, std::pair{"<style>[>*\t[", "<style>[>*["},
        std::pair{"<style>a/**/b{x:y}</style>", "<style>a/**/b{x:y}</style>"},
        std::pair{"<p style=\"a:calc(1px/**/-/**/2px)\">x",
                  "<p style=a:calc(1px/**/-/**/2px)>x"}}) {
    Result<std::string> first = minifyHTMLText(in);
    ASSERT_TRUE(first.ok()) << in;
    EXPECT_EQ(*first, once) << in;
    Result<std::string> second = minifyHTMLText(*first);
    ASSERT_TRUE(second.ok()) << in;
    EXPECT_EQ(*second, *first) << in;
  }
}

TEST(minifyHTML, ShortensAttributes) {
  expectCases({
      {"<input type=\"text\" disabled=\"disabled\" value=\"a b\" name=\"x\" class=\" c  d \">",
       "<input disabled value=\"a b\" name=x class=\"c d\">"},
      {"<a title='say \"hi\"' href=\"a'b\" data-x=\"\" data-y=\"&quot;'\">",
       "<a title='say \"hi\"' href=\"a'b\" data-x data-y=\"&#34;'\">"},
      {"<form method=\"GET\" action=\"/s\"><button type=\"submit\">go</button></form>",
       "<form action=/s><button>go</button></form>"},
      {"<br />", "<br>"},
      {"<div\n  id = \"main\"\n  hidden=\"until-found\"\n>", "<div id=main hidden=until-found>"},
      {"<a href=\"x.html\" title=\"a&gt;b\">", "<a href=x.html title=\"a>b\">"},
      {"<p style=\"\">x</p>", "<p>x"},
      {"<p style=\"opacity: 0.25; line-height: 1.50\">x</p>",
       "<p style=opacity:.25;line-height:1.5>x"},
  });
}

TEST(minifyHTML, HandsEmbeddedContentToTheRegistry) {
  // A script without a type is written byte for byte.
  expectCases({
      {"<script>\n  var  a = 1; // c\n</script>", "<script>\n  var  a = 1; // c\n</script>"},
      {"<script type=\"module\">\n  import  x  from 'y'\n</script>",
       "<script type=module>\n  import  x  from 'y'\n</script>"},
      {"<script type=\"text/javascript\">\n  var  a = 1; // c\n</script>",
       "<script>var a=1</script>"},
      {"<script>document.write('<!-- <script>x</script> -->')</script><p>a",
       "<script>document.write('<!-- <script>x</script> -->')</script><p>a"},
  });
  std::string css = "p {\n  color : red ;\n}\n";
  std::string svg =
      "<svg viewBox=\"0 0 10 10\">\n  <style>rect{}</style><rect width=\"1.5\"/>\n</svg>";
  std::string math = "<math>\n  <mi> x </mi>\n</math>";
  Result<std::string> r = minifyHTMLText("<style type=\"text/css\" media=\"all\">" + css +
                                         "</style><p>a " + svg + " b " + math);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "<style>" + viaRegistry("text/css", css) + "</style><p>a " +
                    viaRegistry("image/svg+xml", svg) + " b " +
                    viaRegistry("application/mathml+xml", math));
}

// Embedded content too long to hold for its minifier is written as it stands, so that memory
// stays bounded whatever the page holds.
TEST(minifyHTML, WritesHugeEmbeddedContentAsItStands) {
  std::string js, svg;
  for (int i = 0; i < 200000; ++i) js += "var  a = 1;\n";
  for (int i = 0; i < 100000; ++i) svg += "<rect  width=\"1.0\"/>\n";
  Result<std::string> r = minifyHTMLText("<script type=\"text/javascript\">" + js +
                                         "</script>\n<p>x <svg>" + svg + "</svg>");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // (Compared as a truth value: a failure would not print megabytes of difference.)
  EXPECT_TRUE(*r == "<script>" + js + "</script><p>x <svg>" + svg + "</svg>");
}

// Inline SVG belongs to the page: its style sheets and scripts may use the drawing's ids and
// set its properties, so ids, groups and properties at their initial value stay.
TEST(minifyHTML, KeepsWhatThePageMayUseOfInlineSVG) {
  expectCases(
      {{"<style>svg{fill:red}</style><svg><g id=\"icon\"><g><path fill=\"#000\" d=\"M0 0\"/>"
        "</g></g></svg>",
        "<style>svg{fill:red}</style><svg><g id=\"icon\"><g><path fill=\"#000\" d=\"M0 0\"/>"
        "</g></g></svg>"}});
}

TEST(minifyHTML, HonoursTheKeepSettings) {
  Settings keep;
  keep.keepConditionalComments = true;
  keep.keepDefaultAttrVals = true;
  keep.keepDocumentTags = true;
  keep.keepEndTags = true;
  keep.keepWhitespace = true;
  std::string in =
      "<html><body>\n<!--[if IE]>old<![endif]--><!-- plain -->\n"
      "<ul> <li>a</li> </ul><input type=\"text\"></body></html>";
  std::istringstream is(in);
  std::ostringstream os;
  ASSERT_FALSE(minifyHTML(is, os, keep));
  EXPECT_EQ(os.str(),
            "<html><body>\n<!--[if IE]>old<![endif]-->\n"
            "<ul> <li>a</li> </ul><input type=text></body></html>");
}

TEST(minifyHTML, RejectsMalformedInput) {
  const char* bad[] = {"<div class=\"a", "<p>a<!-- open", "<div", "<p>\xff</p>", "<!DOCTYPE html"};
  for (const char* in : bad) {
    Result<std::string> r = minifyHTMLText(in);
    EXPECT_FALSE(r.ok()) << in;
  }
  Result<std::string> utf8 = minifyHTMLText("<p>a\n\xc3\x28</p>");
  ASSERT_FALSE(utf8.ok());
  EXPECT_EQ(utf8.error().message(), "invalid UTF-8 at line 2");
  Result<std::string> r = minifyHTMLText("<p>\n<a href='x\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "unterminated tag at line 3");
}

}  // namespace
}  // namespace zoze::minify
