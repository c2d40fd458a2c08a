"""End-to-end tests of `file identify` and `file header` on sample files made here."""
import gzip
import os
import struct
import zipfile
import zlib

import pytest

from conftest import ZOZE

UNKNOWN = b"Unable to detect file type.\n"


def png_bytes():
    """A real 16x16 grey PNG, padded with a text chunk to well over 128 bytes."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\x00" + bytes(range(16)) for _ in range(16))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 0, 0, 0, 0))
            + chunk(b"tEXt", b"Comment\x00" + b"made for the identification tests " * 4)
            + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


@pytest.fixture
def samples(scratch):
    files = {
        "image.png": png_bytes(),
        "short.png": png_bytes()[:100],
        "notes.pdf": b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n" + b"1 0 obj << >> endobj\n" * 10,
        "notes.gz": gzip.compress(os.urandom(1000)),
        "stored.zip": b"PK\x03\x04\x0a\x00" + bytes(200),
        "empty": b"",
    }
    for name, data in files.items():
        (scratch / name).write_bytes(data)
    with zipfile.ZipFile(scratch / "archive.zip", "w") as archive:
        archive.writestr("readme.txt", "zoze " * 100)
    return scratch


def lines_of(stdout):
    return stdout.decode().split("\n")


def bar_items(line):
    """The items of a summary line: each followed by " | ", the line ends with the separator."""
    assert line.endswith(" | ")
    return line[:-3].split(" | ")


@pytest.mark.parametrize("option,expected", [
    ("-t", b"RasterImage\n"),
    ("-e", b"png\n"),
    ("-m", b"image/png\n"),
    ("-b", b"RasterImage\npng\nimage/png\n"),
    (None, b"RasterImage | \npng | \nimage/png | \n"),
])
def test_identify_modes_on_png(zoze, samples, option, expected):
    args = ["file", "identify"] + ([option] if option else []) + ["image.png"]
    result = zoze(*args)
    assert (result.returncode, result.stdout, result.stderr) == (0, expected, b"")


def test_identify_aliases_reach_the_same_command(zoze, samples):
    assert zoze("f", "i", "-e", "notes.gz").stdout == b"gz\n"
    assert zoze("file", "id", "-m", "notes.gz").stdout == b"application/gzip\n"


def test_identify_zip_container_lists_every_match(zoze, samples):
    for name in ("stored.zip", "archive.zip"):
        result = zoze("file", "identify", "-b", name)
        assert result.stdout == b"Document\npages\napplication/zip\n", name
        categories, extensions, mimes, rest = lines_of(zoze("file", "identify", name).stdout)
        assert bar_items(categories) == ["Document"] * 4 + ["Archive", "Executable"]
        # The de-duplicated lists come in no fixed order.
        assert sorted(bar_items(extensions)) == sorted(
            ["pages", "key", "numbers", "epub", "zip", "jar"])
        assert sorted(bar_items(mimes)) == sorted(
            ["application/zip", "application/epub+zip", "application/java-archive"])
        assert rest == ""


def test_identify_pdf_matches_in_database_order(zoze, samples):
    categories, extensions, mimes, _ = lines_of(zoze("file", "identify", "notes.pdf").stdout)
    assert categories == "VectorImage | Document | "
    assert sorted(bar_items(extensions)) == ["ai", "pdf"]
    assert sorted(bar_items(mimes)) == ["application/pdf", "application/postscript"]


def test_identify_flags_print_in_fixed_order(zoze, samples):
    # Each flag alone; the options exclude one another on the command line.
    assert zoze("file", "identify", "-t", "notes.gz").stdout == b"Archive\n"
    result = zoze("file", "identify", "-e", "-m", "notes.gz")
    assert result.returncode == 2 and result.stdout == b""


@pytest.mark.parametrize("name", ["short.png", "empty", ZOZE])
def test_identify_unknown_short_and_empty(zoze, samples, name):
    # The program itself is an ELF executable, which the database does not list.
    result = zoze("file", "identify", name)
    assert (result.returncode, result.stdout) == (0, UNKNOWN)


def test_identify_missing_path_or_directory(zoze, samples):
    (samples / "folder").mkdir()
    for name in ("missing.png", "folder"):
        result = zoze("file", "identify", "-e", name)
        assert (result.returncode, result.stdout) == (
            0, f"Destination {name} file does not exist".encode())


def test_unreadable_files(zoze, samples):
    # Reading the start of a process's memory fails with an I/O error, for root as well.
    assert zoze("file", "identify", "/proc/self/mem").stdout == UNKNOWN
    assert zoze("file", "header", "/proc/self/mem").stdout == (
        b"read /proc/self/mem: input/output error\n0000")
    if os.geteuid() != 0:
        os.chmod(samples / "image.png", 0)
        assert zoze("file", "identify", "image.png").stdout == UNKNOWN
        assert zoze("file", "header", "image.png").stdout == (
            b"open image.png: permission denied\ninvalid argument\n0000")


def test_header_defaults_print_two_bytes_without_newline(zoze, samples):
    data = os.urandom(1000)
    (samples / "random.bin").write_bytes(data)
    result = zoze("file", "header", "random.bin")
    assert (result.returncode, result.stdout, result.stderr) == (0, data[:2].hex().encode(), b"")
    assert zoze("f", "h", "notes.gz").stdout == b"1f8b"


def test_header_ranges(zoze, samples):
    data = os.urandom(1000)
    (samples / "random.bin").write_bytes(data)
    for start, count in [(0, 0), (0, 20), (7, 9), (508, 4), (0, 512), (512, 0)]:
        result = zoze("file", "header", "-f", str(start), "-b", str(count), "random.bin")
        assert result.stdout == data[start:start + count].hex().encode(), (start, count)
    executable = open(ZOZE, "rb").read(4)
    assert zoze("file", "header", "-b", "4", ZOZE).stdout == executable.hex().encode()


def test_header_short_empty_and_missing_files(zoze, samples):
    (samples / "three").write_bytes(b"\xab\xcd\xef")
    gz = (samples / "notes.gz").read_bytes()
    cases = [
        (["-b", "4", "three"], b"unexpected EOF\nabcdef00"),
        (["-f", "2", "-b", "3", "three"], b"unexpected EOF\nef0000"),
        # As the compression detector asks for it; the gzip file is longer than the window.
        (["-b", "20", "notes.gz"], gz[:20].hex().encode()),
        (["empty"], b"EOF\n0000"),
        (["missing"], b"open missing: no such file or directory\ninvalid argument\n0000"),
    ]
    for args, expected in cases:
        result = zoze("file", "header", *args)
        assert (result.returncode, result.stdout) == (0, expected), args


def test_header_directory_reports_the_read_error(zoze, samples):
    (samples / "folder").mkdir()
    result = zoze("file", "header", "folder")
    assert result.stdout == b"read folder: is a directory\n0000"


@pytest.mark.parametrize("start,count", [(510, 4), (600, 2), (0, 513), (0, -1), (-1, 2)])
def test_header_refuses_ranges_outside_the_window(zoze, samples, start, count):
    result = zoze("file", "header", "-f", str(start), "-b", str(count), "image.png")
    assert (result.returncode, result.stdout) == (0, (
        "byte range outside the first 512 bytes of the file: "
        f"start {start}, count {count}\n").encode())
