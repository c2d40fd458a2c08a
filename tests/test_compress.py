"""End-to-end tests of `compress compress` and `compress decompress`, checked against the
standard tools (gzip, zstd, brotli) and Python's zlib, zipfile and hashlib."""
import gzip
import hashlib
import io
import os
import re
import signal
import struct
import subprocess
import time
import zipfile
import zlib

import pytest

import sandbox
from conftest import ZOZE

# Text with some repetition and some noise, larger than the 512-byte header window so that
# format detection prints nothing of its own.
DATA = b"".join(b"line %d of the notes, value %x\n" % (i, i * 7919 % 65521)
                for i in range(4000)) + os.urandom(3000)

CODECS = ["gz", "zlib", "zstd", "br", "s2", "sn", "zip"]

LOG_PREFIX = rb"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "


def failed(r, message):
    """True when the run ended with status 1 and the message as a standard log line."""
    return r.returncode == 1 and re.fullmatch(LOG_PREFIX + re.escape(message) + b"\n", r.stderr)


def tool_decode(kind, path):
    """Decodes a file with the independent tool for its format."""
    if kind == "gz":
        return subprocess.run(["gzip", "-dc", path], capture_output=True, check=True).stdout
    if kind == "zstd":
        return subprocess.run(["zstd", "-dcq", path], capture_output=True, check=True).stdout
    if kind == "br":
        return subprocess.run(["brotli", "-dc", path], capture_output=True, check=True).stdout
    if kind == "zlib":
        return zlib.decompress(open(path, "rb").read())
    raise ValueError(kind)


def file_out(name, data, source_size):
    ratio = "NaN" if source_size == 0 else "%.2f" % (100.0 * len(data) / source_size)
    digest = hashlib.sha256(data).hexdigest()
    return ("File Out : %s \t| %d (%d MB) [%s%%] SHA2[%s]\n"
            % (name, len(data), len(data) // 1048576, ratio, digest)).encode()


@pytest.mark.parametrize("kind", CODECS)
@pytest.mark.parametrize("data", [DATA, b""], ids=["text", "empty"])
def test_round_trip_and_standard_tools(zoze, scratch, kind, data):
    (scratch / "notes.txt").write_bytes(data)
    r = zoze("compress", "compress", "-a", kind, "notes.txt")
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    packed = (scratch / ("notes.txt." + kind)).read_bytes()
    if kind == "zip":
        with zipfile.ZipFile(io.BytesIO(packed)) as z:
            assert z.namelist() == ["notes.txt"] and z.testzip() is None
            assert z.read("notes.txt") == data
        r = zoze("compress", "decompress", "notes.txt.zip", "back")
        assert r.stdout.endswith(b"Decoding Failed\n") and not (scratch / "back").exists()
        return
    if kind in ("gz", "zstd", "br", "zlib"):
        assert tool_decode(kind, "notes.txt." + kind) == data
    if kind in ("s2", "sn"):
        # Unframed blocks: the length as a varint comes first.
        assert packed[0] == (len(data) & 0x7f) | (0x80 if len(data) > 0x7f else 0)
    r = zoze("compress", "decompress", "-v", "notes.txt." + kind, "back")
    prefix = b"" if len(packed) >= 512 else (b"EOF\n" if not packed else b"unexpected EOF\n")
    detected = b"Detected: \"%s\"\n" % kind.encode()
    assert r.stdout == prefix + detected + file_out("back", data, len(packed))
    assert (scratch / "back").read_bytes() == data


@pytest.mark.parametrize("level,xfl", [(1, 4), (2, 0), (5, 0), (8, 0), (9, 2), (11, 2), (0, 4)])
def test_gzip_header_fields(zoze, scratch, level, xfl):
    (scratch / "a").write_bytes(DATA)
    zoze("compress", "compress", "-l", str(level), "a")
    packed = (scratch / "a.gz").read_bytes()
    assert packed[:10] == bytes([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, xfl, 0xff])
    assert struct.unpack("<II", packed[-8:]) == (zlib.crc32(DATA), len(DATA))
    assert gzip.decompress(packed) == DATA


@pytest.mark.parametrize("level,second", [(1, 0x01), (2, 0x5e), (5, 0x5e), (6, 0x9c), (7, 0xda),
                                          (9, 0xda), (10, 0xda), (99, 0xda)])
def test_zlib_header_by_level(zoze, scratch, level, second):
    (scratch / "a").write_bytes(DATA)
    zoze("compress", "compress", "-a", "zl", "-l", str(level), "a")
    packed = (scratch / "a.zlib").read_bytes()
    assert packed[:2] == bytes([0x78, second])
    assert zlib.decompress(packed) == DATA


def test_zstd_frame_and_brotli_window(zoze, scratch):
    (scratch / "a").write_bytes(DATA)
    zoze("compress", "compress", "-a", "zstandard", "a")
    zoze("compress", "compress", "-a", "brotli", "-l", "0", "a")
    frame = (scratch / "a.zstd").read_bytes()
    assert frame[:4] == b"\x28\xb5\x2f\xfd" and frame[4] & 0x04  # content checksum flag
    listing = subprocess.run(["zstd", "-lv", "a.zstd"], capture_output=True, text=True).stdout
    assert "# Zstandard Frames: 1" in listing and "XXH64" in listing
    # WBITS of a 22-bit window are the four low bits 1011 of the first byte.
    assert (scratch / "a.br").read_bytes()[0] & 0x0f == 0x0b
    assert tool_decode("br", "a.br") == DATA


def test_brotli_quality_is_clamped(zoze, scratch):
    (scratch / "a").write_bytes(DATA)
    for level, name in (("-5", "low"), ("1", "one"), ("99", "high"), ("11", "eleven")):
        zoze("compress", "compress", "-a", "br", "-l", level, "a", name)
    size = {n: len((scratch / (n + ".br")).read_bytes()) for n in ("low", "one", "high", "eleven")}
    assert size["low"] == size["one"] and size["high"] == size["eleven"]
    assert size["eleven"] < size["one"]


def test_zip_entry_layout(zoze, scratch):
    os.mkdir(scratch / "docs")
    for name in ("docs/a.txt", "docs/é.txt"):
        (scratch / name).write_bytes(DATA)
        zoze("compress", "compress", "-a", "pkzip", name)
        packed = (scratch / (name + ".zip")).read_bytes()
        sig, need, flags, method, mtime, mdate, crc, csize, usize, nlen, xlen = struct.unpack(
            "<IHHHHHIIIHH", packed[:30])
        raw = name.encode()
        utf8 = 0x800 if name != "docs/a.txt" else 0
        assert (sig, need, flags, method, mtime, mdate) == (0x04034b50, 20, 0x8 | utf8, 8, 0, 0)
        assert (crc, csize, usize, nlen, xlen) == (0, 0, 0, len(raw), 0)
        with zipfile.ZipFile(scratch / (name + ".zip")) as z:
            (info,) = z.infolist()
            assert info.filename == name and info.create_version == 20
            assert info.date_time == (1980, 0, 0, 0, 0, 0) and info.extra == b""
            assert info.flag_bits == 0x8 | utf8 and z.read(info) == DATA
        # The data descriptor with its signature follows the data.
        cd = packed.index(b"PK\x01\x02")
        assert struct.unpack("<IIII", packed[cd - 16:cd]) == (0x08074b50, zlib.crc32(DATA),
                                                              info.compress_size, len(DATA))


def test_output_names_and_checks(zoze, scratch):
    (scratch / "notes.txt").write_bytes(DATA)
    for alias in ("gzip", "tgz", "gz"):
        r = zoze("compress", "compress", "-a", alias, "notes.txt", "x" + alias)
        assert (r.stdout, tool_decode("gz", "x%s.gz" % alias)) == (b"", DATA)
    assert zoze("compress", "compress", "notes.txt").stdout == b""
    before = (scratch / "notes.txt.gz").read_bytes()
    r = zoze("compress", "compress", "notes.txt")
    assert (r.returncode, r.stdout) == (0, b"File notes.txt.gz already exists\n")
    # With -o the refusal goes to standard error, like every message beside the data.
    r = zoze("compress", "compress", "-o", "notes.txt")
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"File notes.txt.gz already exists\n")
    assert (scratch / "notes.txt.gz").read_bytes() == before
    # NEW already ending in the extension still gets it appended.
    zoze("compress", "compress", "-a", "zst", "notes.txt", "out.zstd")
    assert (scratch / "out.zstd.zstd").exists()
    # Unknown names and xz have no encoder; nothing is created.
    for alias in ("GZ", "xz"):
        r = zoze("compress", "compress", "-a", alias, "-v", "notes.txt")
        ext = "xz" if alias == "xz" else ""
        assert r.stdout == ("Encoding Failed\nFile In   : notes.txt\n    \t| %d (0 MB)\n"
                            "File Out  : notes.txt.%s\n   \t| 0 (0 MB) [0.00%%]\n"
                            % (len(DATA), ext)).encode()
        assert not (scratch / ("notes.txt." + ext)).exists()
    # Missing or empty SRC: the action does nothing at all.
    for args in (["missing"], [], ["-i"]):
        r = zoze("compress", "compress", *args, stdin=DATA)
        assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    assert not (scratch / "compressed.gz").exists()


def test_stdin_and_stdout(zoze, scratch):
    (scratch / "notes.txt").write_bytes(b"ignored")
    r = zoze("compress", "compress", "-i", "-v", "-a", "zstd", "notes.txt", stdin=DATA)
    size = (scratch / "notes.txt.zstd").stat().st_size
    assert r.stdout == (b"zstd\nPiped from stdin\nFile Out  : notes.txt.zstd\n   \t| %d (0 MB)"
                        b" [%.2f%%]\n" % (size, 100.0 * size / len(DATA)))
    assert tool_decode("zstd", "notes.txt.zstd") == DATA
    # With the data on standard output, the verbose lines go to standard error.
    r = zoze("compress", "compress", "-o", "-v", "notes.txt")
    assert r.stderr == b"File In   : notes.txt\n    \t| 7 (0 MB)\nPiped to stdout\n"
    assert gzip.decompress(r.stdout) == b"ignored"
    assert not (scratch / "notes.txt.gz").exists()
    # So do the decompressor's messages: the header reader's note on a short file, the decoder's
    # error after the bytes decoded before it (status 1).
    write(scratch, "h.gz", gzip.compress(b"hello\n"))
    r = zoze("compress", "decompress", "-o", "h.gz")
    assert (r.returncode, r.stdout, r.stderr) == (0, b"hello\n", b"unexpected EOF\n")
    write(scratch, "cut.gz", gzip.compress(DATA)[:-20])
    r = zoze("compress", "decompress", "-o", "-v", "cut.gz")
    assert DATA.startswith(r.stdout) and len(r.stdout) > len(DATA) // 2
    assert re.fullmatch(rb'Detected: "gz"\n' + LOG_PREFIX + rb"unexpected EOF\n", r.stderr)
    assert r.returncode == 1


def test_empty_input_ratio(zoze, scratch):
    (scratch / "e").write_bytes(b"")
    r = zoze("compress", "compress", "-v", "e")
    size = (scratch / "e.gz").stat().st_size
    assert r.stdout == b"File In   : e\n    \t| 0 (0 MB)\nFile Out  : e.gz\n   \t| %d (0 MB) [+Inf%%]\n" % size
    assert gzip.decompress((scratch / "e.gz").read_bytes()) == b""
    r = zoze("compress", "compress", "-a", "zstd", "-l", "3", "e")
    assert r.stdout == b"" and tool_decode("zstd", "e.zstd") == b""


def write(scratch, name, data):
    (scratch / name).write_bytes(data)
    return name


def test_files_from_standard_tools(zoze, scratch):
    half = len(DATA) // 2
    parts = [DATA[:half], DATA[half:]]
    cases = {
        "multi.gz": gzip.compress(parts[0], mtime=7) + gzip.compress(parts[1]),
        "l9.zlib": zlib.compress(DATA, 9),
        "l1.zlib": zlib.compress(DATA, 1),
        "l6.zlib": zlib.compress(DATA, 6),
        "l3.zlib": zlib.compress(DATA, 3),
    }
    for name, packed in cases.items():
        write(scratch, name, packed)
    for name, tool in (("x.gz", ["gzip", "-9", "-N", "-c"]), ("x.zstd", ["zstd", "-19", "-c"]),
                       ("x.br", ["brotli", "-c"])):
        write(scratch, "x", DATA)
        (scratch / name).write_bytes(subprocess.run(tool + ["x"], capture_output=True).stdout)
        cases[name] = (scratch / name).read_bytes()
    # Two Zstandard frames, the second with a skippable frame before it.
    frame = lambda d: subprocess.run(["zstd", "-c"], input=d, capture_output=True).stdout
    skippable = struct.pack("<II", 0x184D2A50, 3) + b"abc"
    cases["two.zstd"] = frame(parts[0]) + skippable + frame(parts[1])
    write(scratch, "two.zstd", cases["two.zstd"])
    for name, packed in cases.items():
        r = zoze("compress", "decompress", name, "out")
        assert r.stdout == file_out("out", DATA, len(packed)), name
        assert (scratch / "out").read_bytes() == DATA


def test_decompress_reports_and_destinations(zoze, scratch):
    write(scratch, "a.gz", gzip.compress(DATA))
    size = (scratch / "a.gz").stat().st_size
    # No NEW and no -o: nothing written, empty name and digest.
    r = zoze("compress", "decompress", "a.gz")
    assert r.stdout == ("File Out :  \t| %d (0 MB) [%.2f%%] SHA2[]\n"
                        % (len(DATA), 100.0 * len(DATA) / size)).encode()
    # An existing NEW is replaced; -o writes the bytes and nothing else.
    write(scratch, "old", b"x" * 100000)
    assert zoze("compress", "decompress", "a.gz", "old").stdout == file_out("old", DATA, size)
    assert (scratch / "old").read_bytes() == DATA
    r = zoze("compress", "decompress", "-o", "-v", "a.gz")
    assert (r.stdout, r.stderr) == (DATA, b"Detected: \"gz\"\n")
    # With -i the data comes from stdin, but the format from SRC's first bytes.
    write(scratch, "b.zstd", gzip.compress(b"not this"))
    r = zoze("compress", "decompress", "-i", "b.zstd", "out", stdin=gzip.compress(DATA))
    assert (scratch / "out").read_bytes() == DATA
    # A known -a wins over detection; "GZIP" is not a known name.
    write(scratch, "z.dat", zlib.compress(DATA))
    r = zoze("compress", "decompress", "-v", "-a", "GZIP", "z.dat", "out")
    assert r.stdout.startswith(b"Detected: \"zlib\"\n")
    r = zoze("compress", "decompress", "-a", "gzip", "z.dat", "out")
    assert r.stdout == b"gzip: invalid header\nDecoding Failed\n"
    assert failed(r, b"gzip: invalid header")
    # Missing SRC or a directory: nothing at all.
    for src in ("missing.gz", "."):
        r = zoze("compress", "decompress", src, "out2")
        assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")


@pytest.mark.parametrize("name,content,expected", [
    ("archive.bin", gzip.compress(DATA), "gz"),
    ("x.gz", None, "zstd"),            # zstd content wins over the name
    ("data.gz", b"7z\xbc\xaf\x27\x1c" + DATA, None),  # 7z: detected, no codec
    ("notes.zip", DATA, "zip"),        # through the extension
    ("data.tgz", DATA, "gz"),
    ("data.zst", DATA, "zstd"),
    ("data.brotli", DATA, "br"),
    ("data.GZ", DATA, None),
    ("notes.txt", DATA, None),
    ("noext", DATA, None),
    ("dir.gz/file", DATA, None),
    ("x.xz", b"\xfd7zXZ\x00" + DATA, "xz"),
    ("frame.gz", b"\xff\x06\x00\x00sNaPpY" + DATA, "sn"),
], ids=lambda v: v if isinstance(v, str) else "")
def test_detection(zoze, scratch, name, content, expected):
    if content is None:
        content = subprocess.run(["zstd", "-c"], input=DATA, capture_output=True).stdout
    os.makedirs(os.path.dirname(scratch / name), exist_ok=True)
    write(scratch, name, content)
    r = zoze("compress", "decompress", "-v", name, "out")
    if expected is None:
        assert r.stdout == b"Uknown Compression Type, please use -a to manually set\nDecoding Failed\n"
    else:
        assert r.stdout.startswith(b"Detected: \"%s\"\n" % expected.encode())


def test_tar_detection(zoze, scratch):
    import tarfile
    write(scratch, "PK-first", DATA)
    with tarfile.open(scratch / "t.gz", "w", format=tarfile.USTAR_FORMAT) as t:
        t.add("PK-first")
    with tarfile.open(scratch / "g.gz", "w", format=tarfile.GNU_FORMAT) as t:
        t.add("PK-first")
    for name in ("t.gz", "g.gz"):
        r = zoze("compress", "decompress", name, "out")
        assert r.stdout == b"Uknown Compression Type, please use -a to manually set\nDecoding Failed\n"


def test_short_files_print_the_header_reader_messages(zoze, scratch):
    write(scratch, "one.gz", b"\x1f")
    write(scratch, "empty.gz", b"")
    r = zoze("compress", "decompress", "one.gz", "out")
    # A lone 1f is not gzip (the rest reads as zeros); the extension decides, and the header is
    # cut short.
    assert r.stdout == b"unexpected EOF\nunexpected EOF\nDecoding Failed\n"
    assert failed(r, b"unexpected EOF")
    r = zoze("compress", "decompress", "empty.gz", "out")
    assert r.stdout == b"EOF\nEOF\nDecoding Failed\n" and failed(r, b"EOF")
    assert not (scratch / "out").exists()


def test_damaged_streams_report_the_decoded_prefix_and_leave_no_file(zoze, scratch):
    """The report tells what decoded before the damage, the error follows on standard error with
    status 1, and no file is left under the destination's name (nor an old one replaced);
    standard output still gets the decoded prefix."""
    # Hexadecimal digests: about half of it survives compression, so every codec has finished
    # blocks in the first half of its stream.
    big = b"".join(hashlib.sha256(b"%d" % i).hexdigest().encode() for i in range(40000))
    packed = {"gz": gzip.compress(big), "zlib": zlib.compress(big),
              "br": subprocess.run(["brotli", "-c"], input=big, capture_output=True).stdout,
              "zstd": subprocess.run(["zstd", "-c"], input=big,
                                     capture_output=True).stdout}
    write(scratch, "out", b"old")
    for kind, data in packed.items():
        cut = write(scratch, "cut." + kind, data[:len(data) // 2])
        r = zoze("compress", "decompress", "-o", cut)
        prefix = r.stdout
        assert 0 < len(prefix) < len(big) and big.startswith(prefix), kind
        assert re.fullmatch(LOG_PREFIX + b"unexpected EOF\n", r.stderr), kind
        r = zoze("compress", "decompress", cut, "out")
        assert r.stdout == file_out("out", prefix, len(data) // 2), kind
        assert failed(r, b"unexpected EOF"), kind
    # A wrong CRC or size: all data, then the checksum error.
    for field in (-8, -4):
        bad = bytearray(packed["gz"])
        bad[field] ^= 1
        write(scratch, "bad.gz", bytes(bad))
        r = zoze("compress", "decompress", "bad.gz", "out")
        assert r.stdout == file_out("out", big, len(bad))
        assert failed(r, b"gzip: invalid checksum")
    bad = bytearray(packed["zlib"])
    bad[-1] ^= 1
    write(scratch, "bad.zlib", bytes(bad))
    r = zoze("compress", "decompress", "bad.zlib", "out")
    assert r.stdout == file_out("out", big, len(bad)) and failed(r, b"zlib: invalid checksum")
    # Garbage after a gzip member is an error after the member's data; so is a member whose
    # header sets a reserved flag bit.
    for trail in (b"junk-after-the-member", b"\x1f\x8b\x08\x20" + packed["gz"][4:]):
        write(scratch, "trail.gz", packed["gz"] + trail)
        r = zoze("compress", "decompress", "trail.gz", "out")
        assert r.stdout == file_out("out", big, len(packed["gz"]) + len(trail))
        assert failed(r, b"gzip: invalid header")
    # Damaged DEFLATE data.
    bad = bytearray(packed["gz"])
    bad[20:30] = b"\xff" * 10
    write(scratch, "corrupt.gz", bytes(bad))
    r = zoze("compress", "decompress", "corrupt.gz", "out")
    assert re.fullmatch(LOG_PREFIX + rb"flate: corrupt input before offset \d+\n", r.stderr)
    # Zstandard that is not a frame: no output at all.
    write(scratch, "junk.zstd", DATA)
    r = zoze("compress", "decompress", "-a", "zstd", "junk.zstd", "none")
    assert r.stdout == b"Decoding Failed\n" and re.match(LOG_PREFIX + b"zstd: ", r.stderr)
    assert (scratch / "out").read_bytes() == b"old" and not (scratch / "none").exists()
    assert sorted(os.listdir(scratch)) == sorted(["out", "bad.gz", "bad.zlib", "corrupt.gz",
                                                  "junk.zstd", "trail.gz"]
                                                 + ["cut." + kind for kind in packed])


def test_gzip_reserved_flag_bits_are_a_damaged_header(zoze, scratch):
    for flags in (0x20, 0x40, 0x80):
        write(scratch, "r.gz", b"\x1f\x8b\x08" + bytes([flags]) + gzip.compress(DATA)[4:])
        r = zoze("compress", "decompress", "r.gz", "out")
        assert r.stdout == b"gzip: invalid header\nDecoding Failed\n"
        assert failed(r, b"gzip: invalid header") and not (scratch / "out").exists()


def test_zstd_content_of_whole_buffer_sizes(zoze, scratch):
    """Content that ends exactly where the decoder's 1 MiB output buffer does, or a byte either
    side, decodes without a false error (frames written by the zstd tool)."""
    for size in (1 << 20, (1 << 20) - 1, (1 << 20) + 1, 2 << 20):
        data = os.urandom(size)
        write(scratch, "m", data)
        subprocess.run(["zstd", "-qf", "m"], check=True)
        r = zoze("compress", "decompress", "-o", "m.zst")
        assert (r.returncode, r.stdout, r.stderr) == (0, data, b""), size
        r = zoze("compress", "decompress", "m.zst", "back")
        assert (r.returncode, r.stdout) == (0, file_out("back", data, os.path.getsize("m.zst")))


def test_lying_blocks_and_bombs(zoze, scratch):
    # Block lengths that promise far more than the data holds.
    for kind in ("s2", "sn"):
        write(scratch, "lie." + kind, b"\xff\xff\xff\xff\x0f" + b"\x00" * 600)
        r = zoze("compress", "decompress", "lie." + kind, "none")
        err = {"s2": b"s2: corrupt input", "sn": b"snappy: corrupt input"}[kind]
        assert r.stdout == err + b"\nDecoding Failed\n" and failed(r, err)
        assert not (scratch / "none").exists()
    # A Snappy framing-format file is detected as sn but is not a block.
    write(scratch, "framed", b"\xff\x06\x00\x00sNaPpY" + DATA)
    r = zoze("compress", "decompress", "framed", "none")
    assert r.stdout == b"snappy: corrupt input\nDecoding Failed\n"
    assert failed(r, b"snappy: corrupt input")
    # A gzip bomb whose size field lies decodes to what it really holds.
    zeros = 100 * 1024 * 1024
    bomb = bytearray(gzip.compress(b"\0" * zeros, compresslevel=6))
    bomb[-4:] = struct.pack("<I", 0xffffffff)
    write(scratch, "bomb.gz", bytes(bomb))
    r = zoze("compress", "decompress", "bomb.gz", "out", timeout=120)
    assert r.stdout.startswith(b"File Out : out \t| %d " % zeros)
    assert failed(r, b"gzip: invalid checksum") and not (scratch / "out").exists()


def test_s2_reads_snappy_blocks(zoze, scratch):
    write(scratch, "a", DATA)
    zoze("compress", "compress", "-a", "snappy", "a")
    r = zoze("compress", "decompress", "-a", "snappy2", "a.sn", "out")
    assert r.stdout == file_out("out", DATA, (scratch / "a.sn").stat().st_size)


SAME_FILE = b"source and destination are the same file\n"


@pytest.mark.parametrize("kind", ["br", "gz", "zstd"])
def test_decoding_onto_the_source_is_refused(zoze, scratch, kind):
    (scratch / "notes").write_bytes(DATA)
    zoze("compress", "compress", "-a", kind, "notes", "v")
    packed = (scratch / ("v." + kind)).read_bytes()
    os.symlink("v." + kind, scratch / "link")
    os.link(scratch / ("v." + kind), scratch / "hard")
    # The same name, a symbolic link, a hard link, and standard input redirected from it.
    for extra, destination in (([], "v." + kind), ([], "link"), ([], "hard"), (["-i"], "hard")):
        with open(scratch / ("v." + kind), "rb") as stdin:
            r = subprocess.run([ZOZE, "compress", "decompress", "-v", *extra, "v." + kind,
                                destination], stdin=stdin, capture_output=True, timeout=60)
        assert (r.returncode, r.stdout, r.stderr) == (0, SAME_FILE, b""), destination
        assert (scratch / ("v." + kind)).read_bytes() == packed
    # Standard output is no destination file.
    assert zoze("compress", "decompress", "-o", "v." + kind, "v." + kind).stdout == DATA


def test_failed_reads_and_writes_leave_nothing(zoze, scratch):
    """A destination that cannot be written, or an input that cannot be read: the reason on
    standard error, status 1, no file (and no temporary file) left behind."""
    write(scratch, "a.gz", gzip.compress(DATA))
    (scratch / "notes").write_bytes(DATA)
    cases = [
        (["decompress", "a.gz", "missing/out"], b"open missing/out: no such file or directory"),
        (["decompress", "a.gz", "/dev/full"], b"write /dev/full: no space left on device"),
        (["compress", "notes", "missing/out"], b"open missing/out.gz: no such file or directory"),
        (["compress", "-v", "notes", "missing/out"],
         b"open missing/out.gz: no such file or directory"),
        # /proc/self/mem exists but reading it at offset 0 fails, for root too.
        (["compress", "/proc/self/mem", "mem"], b"read /proc/self/mem: input/output error"),
        (["compress", "-o", "/proc/self/mem", "mem"], b"read /proc/self/mem: input/output error"),
        (["decompress", "-a", "gz", "/proc/self/mem", "mem"],
         b"read /proc/self/mem: input/output error"),
    ]
    # A damaged stream written to a full device: the write error is the one reported.
    write(scratch, "cut.gz", gzip.compress(DATA)[:-20])
    cases.append((["decompress", "cut.gz", "/dev/full"], b"write /dev/full: no space left on device"))
    for args, error in cases:
        r = zoze("compress", *args)
        assert (r.stdout, failed(r, error) is not None) == (b"", True), (args, r.stderr)
    assert sorted(os.listdir(scratch)) == ["a.gz", "cut.gz", "notes"]


def test_compressed_file_is_created_exclusively(zoze, scratch):
    """A symbolic link planted at the output name, even one that leads nowhere, is never
    followed: the name counts as taken."""
    (scratch / "notes").write_bytes(DATA)
    os.symlink(scratch / "planted", scratch / "notes.gz")
    r = zoze("compress", "compress", "notes")
    assert (r.returncode, r.stdout) == (0, b"File notes.gz already exists\n")
    assert not (scratch / "planted").exists() and os.path.islink(scratch / "notes.gz")


def zero_members(count):
    """A gzip file of `count` members of 16 MiB of zeros each: small, but slow to write out."""
    return gzip.compress(b"\0" * (16 << 20), compresslevel=1) * count


@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
def test_a_signal_half_way_leaves_the_old_destination(scratch, signal_number):
    write(scratch, "zeros.gz", zero_members(64))
    write(scratch, "out", b"old")
    proc = subprocess.Popen([ZOZE, "compress", "decompress", "zeros.gz", "out"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # Wait until the decoder has begun writing: a file besides the two appears.
    deadline = time.monotonic() + 60
    while len(os.listdir(scratch)) == 2 and proc.poll() is None:
        assert time.monotonic() < deadline
        time.sleep(0.001)
    proc.send_signal(signal_number)
    proc.communicate(timeout=60)
    assert proc.returncode == -signal_number, "finished before the signal"
    assert sorted(os.listdir(scratch)) == ["out", "zeros.gz"]
    assert (scratch / "out").read_bytes() == b"old"


@pytest.mark.skipif(not sandbox.small_mounts_work(), reason="needs root and unshare -m")
@pytest.mark.parametrize("options,error", [
    ("size=64k", "no space left on device"), ("ro", "read-only file system")])
def test_writes_to_a_full_or_read_only_file_system(scratch, options, error):
    """A small or read-only tmpfs in a mount namespace of the test's own, over a folder of the
    scratch directory, holding an old file: compress, decompress and minify report the reason
    with status 1, leave nothing new behind and the old file as it was."""
    (scratch / "fs").mkdir()
    (scratch / "big").write_bytes(os.urandom(1 << 20))
    write(scratch, "big.gz", gzip.compress((scratch / "big").read_bytes()))
    write(scratch, "big.css", b"".join(b".c%d { color : #ff0000 }\n" % i for i in range(20000)))
    runs = [("c", "compress compress -v big fs/c"), ("d", "compress decompress big.gz fs/old"),
            ("m", "minify -o big.css fs/old")]
    script = ('mount -t tmpfs -o size=64k tmpfs fs && echo old > fs/old && '
              'mount -o remount,"$0" fs || exit 99; '
              + "".join('"$1" %s >%s.out 2>%s.err; echo $? >%s.rc; ' % (cmd, n, n, n)
                        for n, cmd in runs)
              + 'ls -A fs; cat fs/old')
    r = subprocess.run(["unshare", "-m", "sh", "-c", script, options, ZOZE],
                       capture_output=True, timeout=60)
    assert r.returncode != 99, r.stderr
    assert r.stdout == b"old\nold\n"
    op = b"write" if options.startswith("size") else b"open"
    for name, destination in (("c", b"fs/c.gz"), ("d", b"fs/old"), ("m", b"fs/old")):
        out, err, rc = ((scratch / (name + ext)).read_bytes() for ext in (".out", ".err", ".rc"))
        assert rc == b"1\n", name
        assert re.fullmatch(LOG_PREFIX + b"%s %s: %s\n" % (op, destination, error.encode()), err), \
            (name, err)
        assert b"File Out" not in out
