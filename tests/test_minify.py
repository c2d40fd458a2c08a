"""End-to-end tests of `zoze minify`: type detection, the report, refusals and the output files."""
import json
import os
import re
import signal
import subprocess
import time
import xml.etree.ElementTree as ET

import pytest
from conftest import ZOZE

LOG_PREFIX = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "
REPORT = re.compile(
    r"Detected MIME Type:  (?P<type>.*)\n"
    r"Original Size:  (?P<osize>\S+ \S+) \( (?P<obytes>\d+) \)\n"
    r"New File Size:  (?P<nsize>\S+ \S+) \( (?P<nbytes>\d+) \)\n"
    r"Saved: (?P<saved>-?\d+) \((?P<pct>\S+) %\)\n"
    r"Time:  \S+\n$")


def report(stdout):
    m = REPORT.search(stdout.decode())
    assert m, stdout
    return m


def test_css_report_and_output(zoze, scratch):
    css = "p {\n  line-height: 1.5;\n  opacity: .25;\n  color: #FFFFFF;\n}\n"
    (scratch / "style.css").write_text(css)
    r = zoze("minify", "style.css", "out.css")
    assert r.returncode == 0 and r.stderr == b""
    m = report(r.stdout)
    assert r.stdout.decode().startswith("Detected MIME Type:  text/css\n")
    out = (scratch / "out.css").read_text()
    # Numbers keep their values: only their spelling gets shorter.
    assert out == "p{line-height:1.5;opacity:.25;color:#fff}"
    assert m["obytes"] == str(len(css)) and m["nbytes"] == str(len(out))
    assert m["osize"] == f"{len(css)} B"
    saved = len(css) - len(out)
    assert m["saved"] == str(saved) and m["pct"] == f"{saved / len(css) * 100:.2f}"


@pytest.mark.parametrize("name,mime", [("data.json", "application/json"), ("feed.xml", "text/xml")])
def test_json_and_xml_reach_their_minifiers_through_the_patterns(zoze, scratch, name, mime):
    text = '{ "a" : [ 1 , 2.50 ] }' if name.endswith("json") else "<r>\n  <a  x='1'> t </a>\n</r>"
    (scratch / name).write_text(text)
    r = zoze("minify", name, "out")
    assert report(r.stdout)["type"] == mime
    out = (scratch / "out").read_text()
    if name.endswith("json"):
        assert out == '{"a":[1,2.50]}' and json.loads(out) == json.loads(text)
    else:
        assert out == '<r><a x="1">t</a></r>'
        assert ET.fromstring(out).find("a").attrib == {"x": "1"}


def failed(r, message):
    """True when the run ended with status 1 and the message as a standard log line."""
    return r.returncode == 1 and re.fullmatch(LOG_PREFIX + re.escape(message) + "\n",
                                              r.stderr.decode())


def test_unlisted_extension_prints_twice_and_writes_nothing(zoze, scratch):
    (scratch / "notes.txt").write_text("hello")
    r = zoze("minify", "notes.txt", "out")
    lines = r.stdout.decode().splitlines()
    assert lines[:3] == ["cannot infer mimetype from extension in notes.txt"] * 2 + ["Detected MIME Type:  unknown"]
    m = report(r.stdout)
    assert m["nsize"] == "0 B" and m["saved"] == "5" and m["pct"] == "100.00"
    # No minifier is a failure: the report as it stands, no file, status 1.
    assert failed(r, "minifier does not exist for mimetype")
    assert not (scratch / "out").exists()


def test_upper_case_extension_is_not_listed(zoze, scratch):
    (scratch / "STYLE.CSS").write_text("a { }")
    r = zoze("minify", "STYLE.CSS", "out")
    assert r.stdout.decode().startswith("cannot infer mimetype from extension in STYLE.CSS\n")
    assert report(r.stdout)["type"] == "unknown"


def test_no_extension_gives_an_empty_type(zoze, scratch):
    (scratch / "README").write_text("text")
    (scratch / "dir.d").mkdir()
    (scratch / "dir.d" / "README").write_text("text")
    for src in ("README", "dir.d/README"):
        r = zoze("minify", "-o", src, "out")
        assert r.stdout.decode().startswith("Detected MIME Type:  \n")
        assert r.returncode == 1 and not (scratch / "out").exists()


def test_empty_source_prints_nan(zoze, scratch):
    (scratch / "empty.css").write_text("")
    m = report(zoze("minify", "empty.css", "out.css").stdout)
    assert (m["osize"], m["obytes"], m["nsize"], m["nbytes"]) == ("0 B", "0", "0 B", "0")
    assert (m["saved"], m["pct"]) == ("0", "NaN")


def test_existing_destination_needs_o(zoze, scratch):
    (scratch / "a.css").write_text("a { color : red }")
    (scratch / "out.css").write_text("old")
    r = zoze("minify", "a.css", "out.css")
    assert r.stdout == b"Destination out.css file exists already"
    assert (scratch / "out.css").read_text() == "old"
    r = zoze("minify", "-o", "a.css", "out.css")
    report(r.stdout)
    assert (scratch / "out.css").read_text() == "a{color:red}"


def test_missing_source_and_unopenable_files(zoze, scratch):
    r = zoze("minify", "nope.css", "out.css")
    assert r.stdout == b"File:  nope.css  does not exist.\n"
    assert not (scratch / "out.css").exists()
    (scratch / "a.css").write_text("a{}")
    (scratch / "dir").mkdir()
    # A destination that cannot be made: the reason on standard error, status 1.
    r = zoze("minify", "a.css", "dir")
    assert r.stdout == b"" and failed(r, "open dir: is a directory")
    r = zoze("minify", "a.css", "missing/out.css")
    assert r.stdout == b"" and failed(r, "open missing/out.css: no such file or directory")
    assert sorted(os.listdir(scratch)) == ["a.css", "dir"]


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads every file")
def test_unreadable_source(zoze, scratch):
    (scratch / "a.css").write_text("a{}")
    os.chmod(scratch / "a.css", 0)
    r = zoze("minify", "a.css", "out.css")
    assert r.stdout == b"" and failed(r, "open a.css: permission denied")
    assert not (scratch / "out.css").exists()


def test_malformed_input_is_reported_after_the_report(zoze, scratch):
    (scratch / "bad.json").write_bytes(b'[1, 2, "open')
    (scratch / "out.json").write_text("old")
    r = zoze("minify", "-o", "bad.json", "out.json")
    m = report(r.stdout)
    assert r.stdout.decode().startswith("Detected MIME Type:  application/json\n")
    # The report tells what was written before the rejection; the destination keeps what it
    # held, and no partial file is left beside it.
    assert m["nbytes"] == str(len("[1,2,\"open"))
    assert (scratch / "out.json").read_text() == "old"
    assert sorted(os.listdir(scratch)) == ["bad.json", "out.json"]
    # The rejection goes to standard error, and the status tells scripts about it.
    assert failed(r, "unterminated string"), r.stderr
    for name, data in (("bin.css", b"a{b:c}\x00\x01"), ("bad.svg", b"<svg>\xff</svg>"),
                       ("open.css", b"a{b:c} /* open")):
        (scratch / name).write_bytes(data)
        r = zoze("minify", "-o", name, "out")
        assert r.returncode == 1 and report(r.stdout), name
        assert re.fullmatch(LOG_PREFIX + r"\S[^\n]*\n", r.stderr.decode()), (name, r.stderr)
    r = zoze("minify", "-o", "bad.json", "/dev/full")
    assert r.returncode == 1 and report(r.stdout)
    (scratch / "a.css").write_text("a { color : red }")
    r = zoze("minify", "-o", "a.css", "/dev/full")
    assert report(r.stdout) and failed(r, "write /dev/full: no space left on device")


def test_destination_mode_follows_the_umask(zoze, scratch):
    (scratch / "a.css").write_text("a{b:c}")
    zoze("minify", "a.css", "out.css")
    assert (os.stat(scratch / "out.css").st_mode & 0o777) == 0o666 & ~current_umask()


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_same_file_is_refused_instead_of_truncated(zoze, scratch):
    (scratch / "a.css").write_text("a { color : red }")
    os.link(scratch / "a.css", scratch / "b.css")
    for dst in ("a.css", "./a.css", "b.css"):
        r = zoze("minify", "-o", "a.css", dst)
        assert r.stdout == b"source and destination are the same file\n"
        assert (scratch / "a.css").read_text() == "a { color : red }"


@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
def test_a_signal_half_way_leaves_the_old_destination(scratch, signal_number):
    """The source is a pipe that stops half-way: the minifier has written part of the output
    when the signal comes, and neither that part nor a temporary file stays behind."""
    os.mkfifo(scratch / "in.css")
    (scratch / "out.css").write_text("old")
    proc = subprocess.Popen([ZOZE, "minify", "-o", "in.css", "out.css"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    with open(scratch / "in.css", "wb") as source:
        # Far more than the output buffer holds, so some of it has been written out.
        source.write(b"".join(b".c%d { width : %dpx }\n" % (i, i) for i in range(60000)))
        source.flush()
        deadline = time.monotonic() + 30
        while len(os.listdir(scratch)) < 3:
            assert time.monotonic() < deadline and proc.poll() is None
            time.sleep(0.01)
        time.sleep(0.2)
        proc.send_signal(signal_number)
        proc.communicate(timeout=30)
    assert proc.returncode == -signal_number
    assert sorted(os.listdir(scratch)) == ["in.css", "out.css"]
    assert (scratch / "out.css").read_text() == "old"
