"""Pages and drawings look the same after `zoze minify`: each fixture is drawn by headless
chromium (and SVG by librsvg too) before and after minifying, and the pictures are compared
pixel by pixel. Skipped only where chromium or librsvg cannot run on the machine."""
import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

PIL = pytest.importorskip("PIL.Image")
from PIL import ImageChops  # noqa: E402

FIXTURES = pathlib.Path(__file__).parent / "fixtures" / "minify"
PAGES = ["whitespace.html"]
DRAWINGS = ["points.svg", "artwork.svg", "shapes.svg"]


def chromium_shot(source, png, size="800,600"):
    """Draws `source` with headless chromium into `png`; the completed process."""
    exe = shutil.which("chromium") or shutil.which("chromium-browser")
    if not exe:
        pytest.skip("chromium is not installed")
    with tempfile.TemporaryDirectory() as profile:
        cmd = [exe, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--hide-scrollbars", "--user-data-dir=" + profile, "--window-size=" + size,
               "--screenshot=" + str(png), source.resolve().as_uri()]
        if os.geteuid() == 0:
            cmd.insert(1, "--no-sandbox")
        try:
            r = subprocess.run(cmd, capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            pytest.skip("chromium did not finish")
    if r.returncode != 0 or not png.exists():
        pytest.skip("chromium cannot run here: " + r.stderr.decode(errors="replace")[-300:])
    return r


def rsvg_shot(source, png):
    exe = shutil.which("rsvg-convert")
    if not exe:
        pytest.skip("librsvg (rsvg-convert) is not installed")
    subprocess.run([exe, "-b", "white", "-o", str(png), str(source)], check=True, timeout=60)


def minified(zoze, scratch, name):
    src = scratch / name
    shutil.copyfile(FIXTURES / name, src)
    out = scratch / ("min-" + name)
    r = zoze("minify", "-o", str(src), str(out))
    assert r.returncode == 0, r.stderr
    assert out.stat().st_size < src.stat().st_size
    return src, out


def assert_same_pixels(before, after):
    a = PIL.open(before).convert("RGB")
    b = PIL.open(after).convert("RGB")
    assert a.size == b.size
    # The picture holds a drawing at all: a blank page would compare equal to a blank page.
    assert a.convert("L").getextrema()[0] < 128, "nothing drawn in " + before.name
    box = ImageChops.difference(a, b).getbbox()
    assert box is None, f"pixels differ within {box} ({after.name})"


@pytest.mark.parametrize("name", PAGES + DRAWINGS)
def test_chromium_draws_the_same(zoze, scratch, name):
    src, out = minified(zoze, scratch, name)
    # The same file name for both, so that nothing but the content differs.
    for path, png in ((src, scratch / "before.png"), (out, scratch / "after.png")):
        view = scratch / "view" / path.name.removeprefix("min-")
        view.parent.mkdir(exist_ok=True)
        shutil.copyfile(path, view)
        chromium_shot(view, png)
    assert_same_pixels(scratch / "before.png", scratch / "after.png")


@pytest.mark.parametrize("name", DRAWINGS)
def test_librsvg_draws_the_same(zoze, scratch, name):
    src, out = minified(zoze, scratch, name)
    rsvg_shot(src, scratch / "before.png")
    rsvg_shot(out, scratch / "after.png")
    assert_same_pixels(scratch / "before.png", scratch / "after.png")
