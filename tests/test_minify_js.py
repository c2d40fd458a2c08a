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
LIBRARIES = {
    "jquery.js": ("/usr/share/javascript/jquery/jquery.js", None),
    "lodash.js": ("/usr/share/javascript/lodash/lodash.js", LODASH_CHECK),
    "d3.js": ("/usr/share/javascript/d3/d3.js", None),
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


def test_program_prints_the_same_after_minifying(zoze, scratch):
    original, out = minified(zoze, scratch, os.path.join(FIXTURES, "asi.js"))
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
    assert out.stat().st_size < original.stat().st_size * 0.7
    if check:
        (scratch / "check.js").write_text(check)
        before = node("check.js", original, cwd=scratch)
        after = node("check.js", out, cwd=scratch)
        assert before.returncode == 0, before.stderr
        assert after.stdout == before.stdout
