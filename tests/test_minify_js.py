"""End-to-end checks of the JavaScript minifier with node as the oracle: what `zoze minify`
writes must parse (`node --check`) and print the same as the original program."""
import os
import shutil
import subprocess

import pytest

NODE = shutil.which("node")
FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures", "minify")
pytestmark = pytest.mark.skipif(NODE is None, reason="node is not installed")

# Unminified libraries that Debian packages ship, with a script that exercises each one.
LODASH_CHECK = """
const _ = require(process.argv[2]);
console.log(JSON.stringify([
  _.chunk([1, 2, 3, 4, 5], 2), _.camelCase('Foo Bar--baz'), _.template('hi <%= user %>!')({user: 'x'}),
  _.escape('<a href="x">&</a>'), _.sortBy([{a: 3}, {a: 1}, {a: 2}], 'a'),
  _.merge({a: {b: 1}}, {a: {c: 2}}), _.words('fred, barney, & pebbles'), _.kebabCase('__FOO_BAR__'),
  _.range(0, 20, 5), _.uniqBy([2.1, 1.2, 2.3], Math.floor), _.isEqual({a: [1, {b: 2}]}, {a: [1, {b: 2}]}),
  _.toNumber('0x1f'), _.padStart('5', 3, '0'), _.trim('  -x-  '), _.groupBy(['one', 'two', 'three'], 'length'),
  _.get({a: [{b: {c: 3}}]}, 'a[0].b.c'), _.debounce(() => 1, 10) instanceof Function,
]));
"""
D3_CHECK = """
const d3 = require(process.argv[2]);
const x = d3.scale.linear().domain([0, 10]).range([0, 100]);
console.log(JSON.stringify([
  x(2.5), x.invert(50), x.ticks(5), d3.range(0, 1, 0.25), d3.extent([3, 1, 4, 1, 5]),
  d3.format(",.2f")(1234567.891), d3.format(".1%")(0.123), d3.csv.parse("a,b\\n1,2\\n3,4"),
  d3.tsv.format([{a: 1, b: "x"}]), d3.quantile([1, 2, 3, 4, 5], 0.5),
  d3.interpolateRgb("red", "blue")(0.5), d3.hsl("steelblue").toString(), d3.bisectLeft([1, 2, 3, 4], 2.5),
  d3.nest().key(d => d.k).entries([{k: 1}, {k: 2}, {k: 1}]), d3.time.format("%Y-%m-%d")(new Date(2020, 1, 3)),
  d3.svg.line()([[0, 0], [1, 2], [3, 4]]), d3.svg.arc()({innerRadius: 0, outerRadius: 10, startAngle: 0, endAngle: 1}),
  d3.layout.tree().nodes({name: "r", children: [{name: "a"}, {name: "b"}]}).map(n => [n.x, n.y, n.depth]),
  d3.geo.path()({type: "LineString", coordinates: [[0, 0], [1, 1]]}),
  d3.interpolate({a: 1, b: "2px"}, {a: 3, b: "10px"})(0.25), d3.scale.log().domain([1, 1000]).ticks().length,
  d3.time.scale().domain([new Date(2020, 0, 1), new Date(2020, 11, 31)]).ticks(4).map(Number),
]));
"""
LIBRARIES = {
    "jquery.js": ("/usr/share/javascript/jquery/jquery.js", None),
    "lodash.js": ("/usr/share/javascript/lodash/lodash.js", LODASH_CHECK),
    "d3.js": ("/usr/share/javascript/d3/d3.js", D3_CHECK),
}


def minified(zoze, scratch, source):
    name = os.path.basename(source)
    shutil.copy(source, scratch / name)
    out = scratch / ("min-" + name)
    result = zoze("minify", name, out.name, cwd=scratch)
    assert result.returncode == 0
    assert b"Detected MIME Type:  text/javascript" in result.stdout
    return scratch / name, out


def node(*args, cwd):
    return subprocess.run([NODE, *map(str, args)], capture_output=True, cwd=cwd, timeout=120)


# asi.js leans on automatic semicolon insertion and tokens that would join; tricky.js holds
# test262-style cases (regex or division, let and async as names, labels, accessors, arguments,
# new.target, raw template strings, eval and with, shadowing, dangling else).
@pytest.mark.parametrize("fixture", ["asi.js", "tricky.js"])
def test_program_prints_the_same_after_minifying(zoze, scratch, fixture):
    original, out = minified(zoze, scratch, os.path.join(FIXTURES, fixture))
    assert node("--check", out, cwd=scratch).returncode == 0
    before = node(original, cwd=scratch)
    after = node(out, cwd=scratch)
    assert before.returncode == 0, before.stderr
    assert after.stdout == before.stdout
    assert after.stderr == b""
    # Comments and indentation are gone: the output is much smaller.
    assert out.stat().st_size < original.stat().st_size * 0.8


@pytest.mark.parametrize("name", sorted(LIBRARIES))
def test_library_parses_and_behaves_the_same(zoze, scratch, name):
    path, check = LIBRARIES[name]
    if not os.path.exists(path):
        pytest.skip(path + " is not installed")
    original, out = minified(zoze, scratch, path)
    checked = node("--check", out, cwd=scratch)
    assert checked.returncode == 0, checked.stderr
    # Locals renamed and syntax compressed: well under half of the commented original.
    assert out.stat().st_size < original.stat().st_size * 0.45
    if check:
        (scratch / "check.js").write_text(check)
        before = node("check.js", original, cwd=scratch)
        after = node("check.js", out, cwd=scratch)
        assert before.returncode == 0, before.stderr
        assert after.stdout == before.stdout


# Small programs whose meaning hangs on one rule of scope or syntax, each printing what it found.
# They are grouped by the rule: scope analysis (block functions, catch parameters, parameter
# scopes, with and eval, arguments, names that .name reads) and every place where the printer
# must keep a statement start or a token pair from reading differently.
PROGRAMS = {
    # Any code point, NUL too, may stand in strings, templates, regular expressions, comments.
    "nul in strings": "var a='\0', b=\"x\0y\"; console.log(a.length, b.length, b.charCodeAt(1))",
    "nul in template, regex, comments":
        "var t=`a\0b`; var r=/a\0b/; /* c\0 */ // d\0\nconsole.log(t.length, r.test('a\\0b'), r.source.length)",
    "other code points": "var s='\\u2028\u2028x\u2029\ufeff'; console.log(s.length, [...'\u0001\u007f'].length)",
    # A function in a block is also a var of its function, unless a var would clash there.
    "block function beside let": "{ let f = 123; { function f() {} } } console.log(typeof f)",
    "block function beside let, in a function":
        "function g(){ var r=[]; { let f = 1; { function f() {} } r.push(typeof f) } r.push(typeof f); return r }"
        " console.log(g().join())",
    "block function hoisted":
        "function g(){ var r=[typeof f]; { function f() { return 2 } } r.push(typeof f, f()); return r }"
        " console.log(g().join())",
    "block function beside a later let":
        "function g(){ { { function f(){} } let f = 5; console.log(typeof f) } return typeof f } console.log(g())",
    "block function named as a parameter":
        "function g(f){ { function f(){ return 'inner' } } return f } console.log(g('param'))",
    "block function named as a catch parameter":
        "function g(){ try { throw 1 } catch (f) { { function f(){} } console.log(typeof f) } return typeof f }"
        " console.log(g())",
    "block function in strict code":
        "'use strict'; var f = 'outer'; function g(){ { function f(){ return 1 } } return f } console.log(g())",
    "function as the body of if": "function g(x){ if (x) function f(){ return 3 } return typeof f } console.log(g(1), g(0))",
    "function in a switch case":
        "function g(x){ switch (x) { case 1: function f(){ return 'one' } } return typeof f } console.log(g(1), g(2))",
    "block functions nested":
        "function g(){ { function f(){ return 1 } { function f(){ return 2 } } } return f() } console.log(g())",
    "block function at the top": "{ function h(){ return 'h' } } console.log(typeof h, typeof globalThis.h)",
    # var inside catch (e) declares a var of the function but assigns the catch parameter.
    "var redeclaring the catch parameter":
        "try { throw 'exception' } catch(err){ for (var err = 'loop'; false;); console.log(err) } console.log(typeof err)",
    "var redeclaring the catch parameter, in a function":
        "function g(){ try { throw 'e' } catch (e) { var e = 'assigned'; var r = e } return [r, e] } console.log(g().join())",
    "for-in var redeclaring the catch parameter":
        "function g(){ try { throw 0 } catch (k) { for (var k in {p:1}); console.log(k) } return k } console.log(g())",
    "catch parameter only assigned by var":
        "function g(){ try { throw 1 } catch (e) { var e = 2 } return e } console.log(g())",
    # Closures in parameters see the parameters and what is outside, never the body.
    "closure in a default": "var x='outer'; function f(g=()=>x){ var x='inner'; return g() } console.log(f())",
    "body var named as a parameter":
        "function f(x, g = () => x) { var x = 'body'; return [x, g()] } console.log(f('param').join())",
    "body var starts with the parameter's value": "function f(a, b = 1) { var a; return a } console.log(f('kept'))",
    "let arguments in the body":
        "function f(g = () => arguments.length) { let arguments = 'body'; return [arguments, g()] }"
        " console.log(f(undefined, 2, 3).join())",
    "closure in a destructuring default":
        "var y='outer'; function f({a = () => y}) { var y = 'inner'; return a() } console.log(f({}))",
    "closure in an arrow's default":
        "var z='outer'; var f = (g = () => z) => { var z = 'inner'; return g() }; console.log(f())",
    "closure in a method's default":
        "var x='outer'; var o = { m(g = () => x) { var x = 'inner'; return g() } }; console.log(o.m())",
    "closure in a catch parameter's default":
        "var x='outer'; try { throw {} } catch ({ a = () => x }) { let x = 'inner'; console.log(a()) }",
    "closure in a catch parameter's default, var in the block":
        "var x='outer'; function g(){ try { throw {} } catch ({ a = () => x }) { var x = 'inner'; return a() } }"
        " console.log(g())",
    # Every function but an arrow has its own arguments, whatever a var or let of that name says.
    "var arguments":
        "function f(){ var arguments; return arguments.length } function g(){ var arguments = 5; return arguments }"
        " console.log(f(1, 2), g())",
    "arguments under a let arguments":
        "function outer(){ let arguments = 'outer'; return function(){ return arguments.length }(1,2,3) }"
        " console.log(outer())",
    "arguments in an arrow": "function f(){ return (() => arguments[0])() } console.log(f('arg'))",
    # with and eval may give undefined and Infinity other values.
    "undefined and Infinity in with":
        "var o = { Infinity: 1, undefined: 2 }; with (o) { console.log(Infinity, undefined, typeof undefined) }",
    "undefined in a function in with":
        "var o = { undefined: 'prop' }; with (o) { (function(){ console.log(undefined) })() }",
    "undefined declared by eval":
        "function f(){ eval('var undefined = 3; var Infinity = 4'); return [undefined, Infinity] } console.log(f().join())",
    "undefined as a parameter": "(function(undefined, Infinity){ console.log(undefined, Infinity) })(1, 2)",
    # Names that .name and constructor.name read.
    "function and class expression names":
        "var o = { ListBase: function ListBase(){}, other: function inner(){ return inner.name } };"
        " var v = function w(){}; var c = class K {}; var d = { D: class D {} };"
        " console.log(o.ListBase.name, o.other(), v.name, c.name, d.D.name)",
    "local function and class expression names":
        "(function(){ var x = function named(){}; var C = class Named {};"
        " console.log(x.name, C.name, new C().constructor.name) })()",
    # let as a name: never at the start of a statement or a for head where it starts a declaration.
    "let ended by a line break": "var let = 0, x; if (true) let\nx = 1;\nconsole.log(let, x)",
    "let followed by [": "var let = [5]; var a = 0; (let[a]); (let[a] = 7); console.log(let[0])",
    "let in loops":
        "var let = {p:1}, r=[]; for (let in {q:1}) r.push(let); for ((let) of [4]); r.push(let);"
        " for (var i = 0; i < 2; i++) let\nr.push(i);\nconsole.log(r.join())",
    "let after else and a label": "var let = 1, n = 0; if (!n) n++; else let\nn += 10;\nL: let\nconsole.log(let, n)",
    "let called": "var let = function(){ return 'called' }; console.log((let)()); console.log(typeof let, let.name)",
    # new takes the arguments of the nearest call; async and get/set before a line break.
    "new of import()": "try { new (import('data:text/javascript,')) } catch (e) { console.log(e.constructor.name) }",
    "new of a call": "function F(){ return function G(){ this.v = 1 } } var o = new (F())(); console.log(o.v, new (F()), typeof new F)",
    "async as a for-of target":
        "var async, r=[]; for ((async) of [7]) r.push(async); for (async in {k:1}) r.push(async); console.log(r.join())",
    "async as a name": "var async = function(x){ return x * 2 }; console.log(async(3)); var f = async => async + 1; console.log(f(1))",
    "fields named get and set before a generator":
        "class A { set\n*a(){ yield 1 } get\n*b(){ yield 2 } static\nc = 3 } var x = new A;"
        " console.log('set' in x, 'get' in x, [...x.a()], [...x.b()], A.c)",
    "fields named async and accessor":
        "class A { async\nm(){ return 1 } accessor\nn = 2 } var a = new A; console.log('async' in a, a.m(), 'accessor' in a, a.n)",
    "fields ended by line breaks":
        "class A { x = 1\ny\nstatic z\n*g(){ yield 5 }\n'q'\n['r'] = 2 } var a = new A;"
        " console.log(a.x, 'y' in a, 'z' in A, [...a.g()], 'q' in a, a.r)",
    # Declarations after a return still bind their names: a use before them stays in the
    # temporal dead zone.
    "lexical declarations after a return":
        "function f(){ if (typeof x) return 1; return 2; let x = 3 }"
        " function g(){ return h(); function h(){ return typeof C } class C {} }"
        " for (const t of [f, g]) { try { console.log(t()) } catch (e) { console.log(e.name) } }",
    # A name right after a regular expression would read as its flags.
    "regular expression before a keyword":
        "console.log(/(?:)/ instanceof RegExp, /a/g instanceof RegExp, /a/ in {'/a/': 1}, typeof /x/, [/b/ instanceof Object])",
}


@pytest.mark.parametrize("name", sorted(PROGRAMS))
def test_small_program_prints_the_same_after_minifying(zoze, scratch, name):
    (scratch / "in").mkdir()
    source = scratch / "in" / "program.js"
    source.write_bytes(PROGRAMS[name].encode())
    original, out = minified(zoze, scratch, source)
    before = node(original, cwd=scratch)
    after = node(out, cwd=scratch)
    assert before.returncode == 0, before.stderr
    assert (after.returncode, after.stdout) == (0, before.stdout), out.read_bytes()


# Long programs are minified a few hundred kB of top-level statements at a time; what the start
# of the program says (strict code, a module) and a top-level declaration anywhere in it hold
# for every piece.
PADDING = "".join(f"var pad{i} = [{i}, 'padding to make the program long'];\n" for i in range(12000))
LONG_PROGRAMS = {
    "strict": ("'use strict'; var g = 'global';\n" + PADDING +
               "function t(){ { function g(){} } return typeof g } console.log(t(), pad11999[0])", None),
    "sloppy": ("var out = [];\n" + PADDING +
               "function t(){ { function g(){} } return typeof g } { let f = 1; { function f(){} } }"
               " console.log(t(), typeof f, pad0[0])", None),
    "module": ("function show(){ return [undefined, Infinity] }\n" + PADDING +
               "var undefined = 'shadowed', Infinity = 'also'; console.log(show().join(), pad5[0]); export {}",
               '{"type": "module"}'),
}


@pytest.mark.parametrize("name", sorted(LONG_PROGRAMS))
def test_long_program_prints_the_same_after_minifying(zoze, scratch, name):
    text, package = LONG_PROGRAMS[name]
    if package:
        (scratch / "package.json").write_text(package)
    (scratch / "in").mkdir()
    source = scratch / "in" / "long.js"
    source.write_text(text)
    assert source.stat().st_size > 600_000  # a few pieces
    original, out = minified(zoze, scratch, source)
    before = node(original, cwd=scratch)
    after = node(out, cwd=scratch)
    assert before.returncode == 0, before.stderr
    assert (after.returncode, after.stdout) == (0, before.stdout), after.stderr


# Runs of more than a megabyte of top-level statements with no function or class declaration
# to cut before, with comments enough that the output is one piece: the cuts fall inside runs
# of statements that merge (or between expression statements that hold functions), and
# minifying the output again must change nothing there.
NOTE = "/* " + "a comment that the minified program does without " * 2 + "*/"
MIXED_RUN = "var total = 0, hits = [];\n" + "".join(
    f"total += {i}; {NOTE}\nif (total % 7 === 0) hits.push({i}); {NOTE}\nvar v{i} = {i}; {NOTE}\n"
    for i in range(3500)) + "console.log(total, hits.length, v3499);\n"
IIFE_RUN = "var seen = [];\n" + "".join(
    f"(function () {{ {NOTE} var local = {i}; seen.push(local); }})(); {NOTE}\n"
    for i in range(4500)) + "console.log(seen.length, seen[4499]);\n"


@pytest.mark.parametrize("text", [MIXED_RUN, IIFE_RUN], ids=["merging statements", "wrapped modules"])
def test_long_run_minifies_to_its_fixed_point(zoze, scratch, text):
    (scratch / "in").mkdir()
    source = scratch / "in" / "run.js"
    source.write_text(text)
    assert source.stat().st_size > 1_100_000
    _, once = minified(zoze, scratch, source)
    again = scratch / "in" / "again.js"
    again.write_bytes(once.read_bytes())
    _, twice = minified(zoze, scratch, again)
    assert twice.read_bytes() == once.read_bytes()
    before = node(source, cwd=scratch)
    after = node(once, cwd=scratch)
    assert before.returncode == 0, before.stderr
    assert (after.returncode, after.stdout) == (0, before.stdout), after.stderr
