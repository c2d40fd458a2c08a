#include "minifier/js.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "minifier/js_ast.h"
#include "minifier/test_support.h"

namespace zoze::minify {
namespace {

using testkit::Case;

void expectCases(std::initializer_list<testkit::Case> cases) {
  testkit::expectCases(minifyJSText, cases);
}

TEST(minifyJS, PrintsWithTheLeastSpacingAndSemicolons) {
  expectCases({
      {"/* lead */ a /* inner */ = // tail\n b;", "a=b"},
      {"#!/usr/bin/env node\nfoo( 1 )", "#!/usr/bin/env node\nfoo(1)"},
      {"x = 1 <!-- old browsers\n--> also a comment\ny()", "x=1,y()"},
      {"x = 1\n<!-- to the line end \u2028 y = 2", "x=1,y=2"},
      {"a + +b; a - -b; a++ + b; a - --b; a < !--b", "a+ +b,a- -b,a++ +b,a- --b,a< !--b"},
      {"x instanceof Y; typeof x; return_ in y", "x instanceof Y,typeof x,return_ in y"},
      {"a = b / /re/.exec(c).length", "a=b/ /re/.exec(c).length"},
      {"1..toString(); 5 .toFixed(); 1.5.toFixed()", "1..toString(),5..toFixed(),1.5.toFixed()"},
      {"\"use strict\"\nfoo()", "\"use strict\";foo()"},
      {"('not a directive')", "(\"not a directive\")"},
      {"do x(); while (y)\nz()", "do x();while(y);z()"},
      {"for (;;) {}\nwhile (x);", "for(;;);while(x);"},
      {"lbl: ;", "lbl:;"},
      {"class A { x = 1; y = 2; static z; get\n q() {} #p = 1 }",
       "class A{x=1;y=2;static z;get q(){}#p=1}"},
      {"let café = 1", "let café=1"},
      // throw needs a value on its line: left to the token-level minifier (found by fuzzing).
      {"throw", "throw"},
      // Nor may a statement word stand for a value (the printed tree would not parse again).
      {"(do *= 1)", "(do*=1)"},
      {"", ""},
  });
}

// Parentheses appear where precedence and the grammar need them, and nowhere else.
TEST(minifyJS, KeepsPrecedence) {
  expectCases({
      {"x = (a + b) * c - (d - e) + (f, g)", "x=(a+b)*c-(d-e)+(f,g)"},
      {"x = (-2) ** 2 + 2 ** -1 + (a ** b) ** c + a ** (b ** c)",
       "x=(-2)**2+2**-1+(a**b)**c+a**b**c"},
      {"x = (a || b) ?? c; y = a || (b ?? c)", "x=(a||b)??c,y=a||(b??c)"},
      {"(function () {})()", "(function(){})()"},
      {"(class {})", "(class{})"},
      {"({}).x", "({}).x"},
      {"({a} = b)", "({a}=b)"},
      {"x, {a} = b", "x,{a}=b"},
      {"f = () => ({}); g = () => ({a} = b); h = (a, b) => a",
       "f=()=>({});g=()=>({a}=b);h=(a,b)=>a"},
      {"new (a())(); new (a.b().c); new a.b(); (new a).b; new a",
       "new(a()),new(a.b()).c,new a.b,new a().b,new a"},
      {"(a?.b).c; a?.b.c; (() => 1)()", "(a?.b).c,a?.b.c;(()=>1)()"},
      {"for (var i = ('a' in b); ;) ; for (x = (a in b) ? 1 : 2; ;) ;",
       "for(var i=(\"a\"in b);;);for(x=(a in b)?1:2;;);"},
      {"x = a ? b : c ? d : e; y = (a ? b : c) ? d : e", "x=a?b:c?d:e,y=(a?b:c)?d:e"},
      {"x = typeof (() => 1); y = !(a && b); z = -(-a)", "x=typeof(()=>1);y=!(a&&b),z=- -a"},
  });
}

// Locals take the shortest names, the most used first; globals, properties and names that eval
// or with can see stay.
TEST(minifyJS, RenamesLocals) {
  expectCases({
      {"function f(first, second) { var local = first; return local + second + global }",
       "function f(a,b){var c=a;return c+b+global}"},
      {"(function () { var a = 1, b = { a: a, b }; return b.a })()",
       "(function(){var b=1,a={a:b,b:a};return a.a})()"},
      {"function f(longName) { return eval('longName') }",
       "function f(longName){return eval(\"longName\")}"},
      {"function f(o, v) { with (o) return v }", "function f(o,v){with(o)return v}"},
      // A function expression's name is what its .name reads: it stays.
      {"function f(x) { return function g(y) { return x + y + g } }",
       "function f(a){return function g(b){return a+b+g}}"},
      {"function f({ key, other: [el] = [] }, ...rest) { return key + el + rest }",
       "function f({key:a,other:[b]=[]},...c){return a+b+c}"},
      {"function f(x) { try { g() } catch (err) { return err + x } }",
       "function f(a){try{g()}catch(b){return b+a}}"},
      {"var top = 1; function f() { var a = top; { let a = 2; h(a) } return a }",
       "var top=1;function f(){var a=top;{let b=2;h(b)}return a}"},
      // Functions side by side at the top are named on their own, each by its own frequencies.
      {"(function(){var x=1;f(x,x,x)})();(function(){var u=1,w=2;f(u,w);"
       "(function(){var z=3;f(z,z,z,z,z,z,z,z)})()})()",
       "(function(){var a=1;f(a,a,a)})();(function(){var b=1,c=2;f(b,c),"
       "function(){var a=3;f(a,a,a,a,a,a,a,a)}()})()"},
  });
}

TEST(minifyJS, BoundsMergedTopLevelStatements) {
  // A thousand declarations or expressions to a merged statement: a second pass finds each
  // full and merges nothing more.
  std::string vars, exprs;
  for (int i = 0; i < 2500; ++i) {
    vars += "var v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    exprs += "x += " + std::to_string(i) + ";\n";
  }
  for (const std::string& source : {vars, exprs}) {
    Result<std::string> once = minifyJSText(source);
    ASSERT_TRUE(once.ok());
    size_t statements = 1;
    for (char c : *once) statements += c == ';';
    EXPECT_EQ(statements, 3u);
    Result<std::string> twice = minifyJSText(*once);
    ASSERT_TRUE(twice.ok());
    EXPECT_EQ(*twice, *once);
  }
}

TEST(minifyJS, SmallNodesTakeOnlyTheirFirstPart) {
  js::Arena arena;
  js::Node* call = arena.make(js::K::Call);
  EXPECT_EQ(reinterpret_cast<char*>(&call->args()) - reinterpret_cast<char*>(call),
            static_cast<std::ptrdiff_t>(js::Node::kSmallSize));
  // A small kind's second and third slots read as empty and keep nothing written to them.
  js::Node* member = arena.make(js::K::Member);
  member->property() = call;
  EXPECT_EQ(member->property(), nullptr);
  EXPECT_EQ(call->args(), nullptr);
  int children = 0;
  member->object() = call;
  member->forEachChild([&](const js::Node*) { ++children; });
  EXPECT_EQ(children, 1);
}

TEST(minifyJS, CompressesSyntax) {
  expectCases({
      {"x = true; y = false; z = undefined", "x=!0,y=!1,z=void 0"},
      {"function f(undefined) { return undefined }", "function f(a){return a}"},
      {"x = a['b'] + a['b-c'] + a[\"if\"]", "x=a.b+a[\"b-c\"]+a.if"},
      {"x = typeof a === 'string' && typeof b !== typeof c && a === 'd'",
       "x=typeof a==\"string\"&&typeof b!=typeof c&&a===\"d\""},
      {"if (a) b(); if (!a) b(); if (a) b(); else c()", "a&&b(),a||b(),a?b():c()"},
      {"function f() { if (a) return b; else return c }", "function f(){return a?b:c}"},
      {"function f() { if (a) return b; return c }", "function f(){return a?b:c}"},
      {"function f() { if (a) { g(); return } else { h() } i() }",
       "function f(){if(a){g();return}h(),i()}"},
      {"var a = 1; var b = 2; let c; let d", "var a=1,b=2;let c,d"},
      // At the top, a statement that holds a function merges with nothing; inside one it does.
      {"a(); f(function () {}); b(); c()", "a();f(function(){});b(),c()"},
      {"function g() { a(); f(function () {}); b() }", "function g(){a(),f(function(){}),b()}"},
      {"var i; for (var j = 0; ;) ;", "for(var i,j=0;;);"},
      {"function f() { return; g(); function h() {} var v = 1, w }",
       "function f(){return;function a(){}var b,c}"},
      {"while (true) x()", "for(;;)x()"},
      {"f = x => { return x * 2 }; g = function () { a(); return }", "f=a=>a*2;g=function(){a()}"},
      {"x = 0.50 + 1000 + 1.0 + 1.5e10 + 0x10 + 1_000 + 10n + 0.0 + 0.000001 + 1e100",
       "x=.5+1e3+1+15e9+16+1e3+10n+0+1e-6+1e100"},
      {"s = 'it\\'s' + \"say \\\"hi\\\"\" + 'a\"b'", "s=\"it's\"+'say \"hi\"'+'a\"b'"},
      {"if (a) { if (b) c() } else d()", "a?b&&c():d()"},
      {"if (a) { if (b) return } else d()", "if(a){if(b)return}else d()"},
      {"function f() { if (a) return; b(); c() }", "function f(){a||(b(),c())}"},
      {"function f() { if (a) return !1; if (b) return !1; g(); if (c) { if (d) return x } }",
       "function f(){if(a||b)return!1;g();if(c&&d)return x}"},
      {"function f(a) { for (;;) { var x = a(); if (x) break } var y; return y }",
       "function f(b){for(;;){a=b();if(a)break}var c,a;return c}"},
      {"x = Infinity + typeof a == 'undefined' + (typeof b !== 'undefined')",
       "x=1/0+typeof a==\"undefined\"+(typeof b<\"u\")"},
      {"x = 'line\\none' + \"it's\\n\"; y = {'a\\nb': 1}",
       "x=`line\none`+`it's\n`,y={\"a\\nb\":1}"},
      {"try { f() } catch (unused) { g() }", "try{f()}catch{g()}"},
  });
}

// Input the parser does not take still minifies token by token, and invalid input is reported.
TEST(minifyJS, RejectsMalformedInput) {
  const char* bad[] = {
      "x = 'abc", "x = \"abc\ndef\"", "/* open",  "x = /abc",   "x = /abc\n/",
      "t = `abc", "t = `${ a `",      "x = \x01", "x = '\xff'", "x = '\xc3'",
  };
  for (const char* in : bad) {
    Result<std::string> r = minifyJSText(in);
    EXPECT_FALSE(r.ok()) << in;
  }
  // NUL is valid inside a string, not between tokens.
  Result<std::string> inString = minifyJSText(std::string("a = '\0'", 7));
  ASSERT_TRUE(inString.ok());
  EXPECT_EQ(*inString, std::string("a=\"\0\"", 5));
  Result<std::string> nul = minifyJSText(std::string("a = \0", 5));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().message(), "NUL byte in input at line 1");
  Result<std::string> r = minifyJSText("a = 1\nb = 'open");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "unterminated string literal at line 2");
  // Nesting past the parser's limit falls back to the token-level minifier.
  std::string deep(5000, '[');
  deep += std::string(5000, ']');
  Result<std::string> d = minifyJSText("x = " + deep);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*d, "x=" + deep);
}

// The token-level minifier reads the same lexical grammar as the parser, leniently: what the
// parser refuses passes through, and an error names the line where reading stopped.
TEST(minifyJS, TokenLevelReadsLeniently) {
  expectCases({
      {"@dec class A { m() {} }", "@dec class A{m(){}}"},
      {"var a\\u12 = 1", "var a\\u12=1"},
      {"x = /a/\\u0067", "x=/a/\\u0067"},
      {"class A { #1x = 1 }", "class A{#1x=1}"},
      {"x = 0b1e+1 }", "x=0b1e+1}"},
      // A number cut short after its "e" keeps apart from a sign that follows it on the next
      // line: together they would be one number (and the next pass would fold it).
      {"x = 1e\r+1", "x=1e +1"},
      {"x = 0e\n-~l; y = 0xe\n+1", "x=0e -~l;y=0xe+1"},
      // Only a declaration follows "export" (else the parser's tree would print what it cannot
      // read back).
      {"export await\n", "export await"},
      {"export\nlet", "export let"},
      {"await(w);export\n0e9", "await(w);export 0"},
      {"x = 1\n<!-- to the line end \u2028 y = 2\nz }", "x=1\ny=2\nz}"},
      {"x = `a${ `b${c}` }d` }", "x=`a${`b${c}`}d`}"},
  });
  const std::pair<const char*, const char*> errors[] = {
      {"x = 'abc\ny'", "unterminated string literal at line 2"},
      {"x\n= /abc\n/", "unterminated regular expression at line 3"},
      {"x = 1\n/* open\n\n", "unterminated comment at line 4"},
      {"x = /abc\n\n\xff", "invalid UTF-8 at line 2"},
  };
  for (const auto& [in, message] : errors) {
    Result<std::string> r = minifyJSText(in);
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_EQ(r.error().message(), message) << in;
  }
}

// What the minifier writes minifies to itself, and text that is not a program (a malformed
// number, "export" before anything but a declaration) is not read as one (found by fuzzing).
TEST(minifyJS, SecondPassChangesNothing) {
  struct IdemCase {
    const char* in;
    const char* out;
    bool program;
  };
  const IdemCase cases[] = {
      // An exponent needs digits, so these are a number and a signed term, never "9e+7".
      {"x = 9e\n+\n7", "x=9e +7", false},
      {"-1e\n-va**r", "-1e -va**r", false},
      {"x = 9e+", "x=9e+", false},
      {"x = 0xE\n+1", "x=14+1", true},
      {"x = 1e+7 + 2E-3 + 5 + .5e1", "x=1e7+.002+5+5", true},
      // Separators only between digits; BigInt only after an integer; a legacy octal ends there.
      {"x = 1_", "x=1_", false},
      {"x = 1__2", "x=1__2", false},
      {"x = 0_1", "x=0_1", false},
      {"x = 1.5n + 1", "x=1.5n+1", false},
      {"x = 07.5", "x=07.5", false},
      {"x = 0b12", "x=0b12", false},
      {"x = 9abc", "x=9abc", false},
      {"x = 1_000.5e1_0 + 0xFF_FFn + 08.5 + 017", "x=10005e9+0xFF_FFn+8.5+15", true},
      {"05 < 0e9", "5<0", true},
      // The vars that stay of code after a return merge as they will on the next pass.
      {"f = () => { return; var x = 1; g(); var y = 2 }", "f=()=>{return;var a,b}", true},
      {"function f() { x(); return; var x = 1; g(); function h() {} var y = 2 }",
       "function f(){a();return;var a,b;function c(){}}", true},
      // Lexical declarations after a return stay whole: they still bind their names.
      {"function f() { return x; let x = 1; const y = 2; class C {} }",
       "function f(){return a;let a=1;const b=2;class c{}}", true},
      {"undefined\nreturn\nlet\nundefined", "undefined;return;let undefined", true},
      // The token-level minifier writes a member of an integer as the parser's output does.
      {"@; 6 .x; 7..y; 017 .z; 0 .w", "@;6..x;7..y;017 .z;0..w", false},
      {"x = !!a ? b : c; y = !!!a ? b : c", "x=a?b:c,y=a?c:b", true},
      // Blocks in blocks unwrap at once.
      {"ll: { { t } }; for (;;) { { {} } }", "ll:t;for(;;);", true},
      // "export" takes a declaration, never an expression.
      {"export new it", "export new it", false},
      {"export\nawait\n", "export await", false},
      {"export async\nfunction f() {}", "export async\nfunction f(){}", false},
      // A text with an export is a module from its start, where "await" before an operand is
      // the operator; at the very end "await" is a name.
      {"x > await(w); export let a", "x>await w;export let a", true},
      {"await w; export let a", "await w;export let a", true},
      {"export let a; x > await\n", "export let a;x>await", true},
      {"export let a; await(~w); await(++w); await(/re/.x); await(-w); await(!w); await(w)",
       "export let a;await(~w),await(++w),await(/re/.x),await-w,await!w,await w", true},
      {"export let a; x > await\nin w", "export let a;x>await in w", true},
      {"export let a; x > await\n(w)", "export let a;x>await w", true},
      {"await w // export let a", "await w", false},
      // Nor does code after a jump lose its imports and exports.
      {"x > await(w); return; export let v; import 'm'",
       "x>await w;return;export let v;import\"m\"", true},
      {"export let x = 1; export async function f() {}; export class A {}",
       "export let x=1;export async function f(){}export class A{}", true},
  };
  for (const IdemCase& c : cases) {
    js::Arena arena;
    EXPECT_EQ(js::parse(c.in, arena).ok(), c.program) << c.in;
    Result<std::string> once = minifyJSText(c.in);
    ASSERT_TRUE(once.ok()) << c.in << ": " << once.error().message();
    EXPECT_EQ(*once, c.out) << c.in;
    Result<std::string> twice = minifyJSText(*once);
    ASSERT_TRUE(twice.ok()) << *once;
    EXPECT_EQ(*twice, *once) << c.in;
  }
}

TEST(shortestNumber, KeepsTheValue) {
  const Case cases[] = {
      {"0.50", ".5"},
      {"1000", "1e3"},
      {"100", "100"},
      {"0x10", "16"},
      {"0xFFFFFFFFFFFFFFFFF", "0xFFFFFFFFFFFFFFFFF"},
      {"1.5e-7", "15e-8"},
      {"017", "15"},
      {"019", "19"},
      {"0b11", "3"},
      {"123456789012345680000", "12345678901234568e4"},
      {"1e21", "1e21"},
      {"5e-324", "5e-324"},
      {"1e400", "1e400"},
      {"0.1", ".1"},
      {"10n", "10n"},
  };
  for (const Case& c : cases) EXPECT_EQ(js::shortestNumber(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zoze::minify
