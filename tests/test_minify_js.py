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
