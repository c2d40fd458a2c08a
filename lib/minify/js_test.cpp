/*
 * Checks minifyJSText by comparing its exact output for small programs, grouped by the rule that
 * decides whether a byte may go. Tests of accepted input hand tables to one helper. The last test
 * instead expects errors, and pins the message and line number for two of them.
 */
#include "minify/js.h"

#include <gtest/gtest.h>

#include <string>

namespace zoze::minify {
namespace {

// Both members are C strings, so an input holding a NUL byte cannot be written as a case.
struct Case {
  const char* in;
  const char* out;
};

void expectCases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    Result<std::string> r = minifyJSText(c.in);
    // A failed assertion leaves this helper at once, so later cases in the table go unchecked,
    // whereas an output mismatch below lets them run.
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
    EXPECT_EQ(*r, c.out) << "input: " << c.in;
  }
}

TEST(minifyJS, DropsCommentsAndWhitespace) {
  // The space in "a< !--b" must stay, since "<!--" would comment out the rest of the line.
  expectCases({
      {"var a = 1;\nvar b = 2;\n", "var a=1;var b=2"},
      {"/* lead */ a /* inner */ = // tail\n b;", "a=b"},
      {"function f ( x ) {\n  return x ;\n}\n", "function f(x){return x}"},
      {"#!/usr/bin/env node\nfoo( 1 )", "#!/usr/bin/env node\nfoo(1)"},
      {"x = 1 <!-- old browsers\n--> also a comment\ny()", "x=1\ny()"},
      {"if (a < !--b) c()", "if(a< !--b)c()"},
      {"", ""},
  });
}

// A line end that automatic semicolon insertion turns into a statement end stays; one it does
// not (the next token continues the expression) goes.
TEST(minifyJS, KeepsLineEndsThatEndStatements) {
  // The same "}" can go either way: after "if (a) {}" it closes a block and the line end goes, but
  // after "a = {}" it ends an expression, so dropping the line end would join two statements.
  expectCases({
      {"function f() {\n  return\n  x\n}", "function f(){return\nx}"},
      {"for (;;) { break\n lbl }", "for(;;){break\nlbl}"},
      {"function* g() { yield\n1 }", "function*g(){yield\n1}"},
      {"a\n++b", "a\n++b"},
      {"a++\nb", "a++\nb"},
      {"a\n(b)", "a(b)"},
      {"let x = a\n[1, 2].forEach(f)", "let x=a[1,2].forEach(f)"},
      {"a = b\n+ c", "a=b+c"},
      {"a = b\nc = d", "a=b\nc=d"},
      {"a = {}\nfoo()", "a={}\nfoo()"},
      {"if (a) {}\nfoo()", "if(a){}foo()"},
      {"function f() {}\nfoo()", "function f(){}foo()"},
      {"var f = function () {}\nfoo()", "var f=function(){}\nfoo()"},
      {"a\n!b", "a\n!b"},
      {"\"use strict\"\nfoo()", "\"use strict\"\nfoo()"},
      {"class A {\n get\n x() {}\n #p = 1\n}", "class A{get\nx(){}#p=1}"},
      {"x = a\n`t`", "x=a`t`"},
      {"a /* two\nlines */ b", "a\nb"},
      {"do x(); while (y)\nz()", "do x();while(y)z()"},
      {"p.catch(f)\nreturn\nx.for(a)\nconst b = 1", "p.catch(f)\nreturn\nx.for(a)\nconst b=1"},
      {"const g = () => { a() }\n[1].forEach(g)\nh = () => {}\n(1)",
       "const g=()=>{a()}\n[1].forEach(g)\nh=()=>{}\n(1)"},
  });
}

TEST(minifyJS, SeparatesTokensThatWouldJoin) {
  // "1..toString()" loses the number's own point, and the space then keeps "1" from taking the
  // next "." as its decimal point.
  expectCases({
      {"a + +b", "a+ +b"},
      {"a - -b", "a- -b"},
      {"a++ + b", "a++ +b"},
      {"a - --b", "a- --b"},
      {"typeof x === 'y'", "typeof x==='y'"},
      {"return \"s\"", "return\"s\""},
      {"x instanceof Y", "x instanceof Y"},
      {"a = b / /re/.exec(c).length", "a=b/ /re/.exec(c).length"},
      {"var \\u0061b = 1, c\\u{62} = 2", "var \\u0061b=1,c\\u{62}=2"},
      {"1..toString(); 5 .toFixed()", "1 .toString();5 .toFixed()"},
      {"x = /a/g in y", "x=/a/g in y"},
      {"class A { #x = 1; m() { return #x in this } }", "class A{#x=1;m(){return #x in this}}"},
      {"a = b ? .5 : c", "a=b?.5:c"},
      {"let café = 1; café += 2", "let café=1;café+=2"},
  });
}

TEST(minifyJS, TellsRegularExpressionsFromDivision) {
  // What a "}" closed settles the slash after it: a block lets a regular expression start, an
  // object literal makes it division.
  expectCases({
      {"a = b / c / d", "a=b/c/d"},
      {"x = /ab+c/gi.test(s)", "x=/ab+c/gi.test(s)"},
      {"if (x) /re/.test(y)", "if(x)/re/.test(y)"},
      {"a = b\n/c/g.exec(d)", "a=b/c/g.exec(d)"},
      {"x = (a) / 2", "x=(a)/2"},
      {"x = [/[/]/, /\\//]", "x=[/[/]/,/\\//]"},
      {"return /x/", "return/x/"},
      {"if (a) {}\n/ x /.test(b)", "if(a){}/ x /.test(b)"},
      {"a = {} / 2", "a={}/2"},
  });
}

TEST(minifyJS, KeepsLiteralsAsWritten) {
  // In "${ {a: 1}.a }" the first "}" closes the object, so only the second resumes the template
  // text.
  expectCases({
      {"s = 'a  b' + \"c // d\" + 'e\\\nf'", "s='a  b'+\"c // d\"+'e\\\nf'"},
      {"t = `a ${ b + `c ${ d }` } e\n  f`", "t=`a ${b+`c ${d}`} e\n  f`"},
      {"t = `${ {a: 1}.a }`", "t=`${{a:1}.a}`"},
      {"tag `x`", "tag`x`"},
  });
}

TEST(minifyJS, ShortensNumbersAndSemicolons) {
  // 1000 becomes 1e3, but 100 stays because 1e2 is no shorter. Semicolons that form an empty
  // statement after a control head or label must stay.
  expectCases({
      {"x = 0.50 + 1000 + 1.0 + 10 + 1.5e10 + 0x10 + 1_000 + 10n + 0.0", "x=.5+1e3+1+10+1.5e10+0x10+1_000+10n+0"},
      {"x = 100.0 + 5000. + 2.50e-3 + 0.5e3", "x=100+5e3+2.5e-3+.5e3"},
      {"function f() { a(); b(); }", "function f(){a();b()}"},
      {"if (a) ; else b()", "if(a);else b()"},
      {"for (;;) {}", "for(;;){}"},
      {"a();;; b();", "a();b()"},
      {"while (x);\n", "while(x);"},
      {"lbl: ;", "lbl:;"},
      {"class A { x = 1; y = 2; }", "class A{x=1;y=2}"},
  });
}

TEST(minifyJS, RejectsMalformedInput) {
  // In "`${ a `" the second backtick opens a nested template, which never ends.
  const char* bad[] = {
      "x = 'abc", "x = \"abc\ndef\"", "/* open", "x = /abc", "x = /abc\n/", "t = `abc",
      "t = `${ a `", "x = \x01", "x = '\xff'", "x = '\xc3'",
  };
  for (const char* in : bad) {
    Result<std::string> r = minifyJSText(in);
    EXPECT_FALSE(r.ok()) << in;
  }
  // The explicit length carries the NUL byte and closing quote; a plain C string would end at "a =
  // '" and fail as an unterminated literal instead.
  Result<std::string> nul = minifyJSText(std::string("a = '\0'", 7));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().message(), "NUL byte in input at line 1");
  Result<std::string> r = minifyJSText("a = 1\nb = 'open");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "unterminated string literal at line 2");
}

}  // namespace
}  // namespace zoze::minify
