"""End-to-end tests of `compress compress` on inputs that span several DEFLATE chunks (1 MiB
each) and windows, on one processor and on every processor, checked with the system's own tools:
gzip -t, zstd -t, unzip -t, brotli and Python's zlib; and of `compress decompress` on outputs
that cross its ring many times. Also what a failure part-way leaves: no file under the final
name."""
import hashlib
import os
import shutil
import socket
import struct
import subprocess
import threading
import time
import zipfile
import zlib

import pytest

import sandbox
from conftest import ZOZE

MIB = 1 << 20


def sample(size):
    """Text with repetition, broken by random runs (so stored blocks appear as well)."""
    out = bytearray()
    i = 0
    while len(out) < size:
        out += b"record %d holds value %x\n" % (i, i * 2654435761 % 4294967291)
        if i % 5000 == 0:
            out += os.urandom(20000)
        i += 1
    return bytes(out[:size])


def on_processors(one):
    """The command prefix that runs zoze on one processor, or on all it may use."""
    if not one:
        return []
    if shutil.which("taskset") is None:
        pytest.skip("taskset is not installed")
    return ["taskset", "-c", str(min(os.sched_getaffinity(0)))]


def check_with_tools(kind, path, data):
    packed = open(path, "rb").read()
    if kind == "gz":
        subprocess.run(["gzip", "-t", path], check=True)
        # One member: nothing follows the first one.
        d = zlib.decompressobj(31)
        assert d.decompress(packed) == data and d.eof and d.unused_data == b""
    elif kind == "zlib":
        d = zlib.decompressobj(15)
        assert d.decompress(packed) == data and d.eof and d.unused_data == b""
    elif kind == "zstd":
        subprocess.run(["zstd", "-tq", path], check=True)
        out = subprocess.run(["zstd", "-dcq", path], capture_output=True, check=True).stdout
        assert out == data
    elif kind == "br":
        out = subprocess.run(["brotli", "-dc", path], capture_output=True, check=True).stdout
        assert out == data
    elif kind == "zip":
        subprocess.run(["unzip", "-tq", path], check=True, stdout=subprocess.DEVNULL)
        with zipfile.ZipFile(path) as z:
            assert len(z.infolist()) == 1 and z.read(z.infolist()[0]) == data
    else:
        back = path + ".back"
        r = subprocess.run([ZOZE, "compress", "decompress", "-a", kind, path, back],
                           capture_output=True)
        assert r.returncode == 0, r
        assert open(back, "rb").read() == data


SIZES = [0, 1, MIB, MIB + 1, 5 * MIB + 777]


@pytest.mark.parametrize("one", [True, False], ids=["one-processor", "every-processor"])
@pytest.mark.parametrize("kind", ["gz", "zlib", "zstd", "zip", "br", "s2", "sn"])
def test_chunk_boundaries_round_trip(scratch, kind, one):
    for size in SIZES:
        name = "in%d" % size
        data = sample(size)
        (scratch / name).write_bytes(data)
        r = subprocess.run(on_processors(one) + [ZOZE, "compress", "compress", "-a", kind, name],
                           capture_output=True)
        assert (r.returncode, r.stdout, r.stderr) == (0, b"", b""), size
        check_with_tools(kind, str(scratch / (name + "." + kind)), data)


@pytest.mark.parametrize("one", [True, False], ids=["one-processor", "every-processor"])
def test_zstd_high_levels_are_one_checked_frame(scratch, one):
    """Levels 9-11 run libzstd's workers with tables and overlap of their own: still one frame
    with its content size and checksum, across several 2 MiB jobs."""
    data = sample(9 * MIB + 5)
    (scratch / "in").write_bytes(data)
    for level in (9, 10, 11):
        r = subprocess.run(on_processors(one) + [ZOZE, "compress", "compress", "-a", "zstd",
                                                 "-l", str(level), "in", "out%d" % level],
                           capture_output=True)
        assert (r.returncode, r.stdout, r.stderr) == (0, b"", b""), level
        path = str(scratch / ("out%d.zstd" % level))
        check_with_tools("zstd", path, data)
        listing = subprocess.run(["zstd", "-lv", path], capture_output=True, text=True,
                                 check=True).stdout
        assert "# Zstandard Frames: 1" in listing, listing
        assert "Check: XXH64" in listing and "(%d B)" % len(data) in listing, listing


@pytest.mark.parametrize("kind", ["gz", "zlib", "zstd", "zip", "br", "s2", "sn"])
def test_standard_input_of_unknown_length(scratch, kind):
    data = sample(6 * MIB + 5)
    (scratch / "src").write_bytes(b"")
    r = subprocess.run([ZOZE, "compress", "compress", "-i", "-o", "-a", kind, "src"],
                       input=data, capture_output=True)
    assert r.returncode == 0 and r.stderr == b""
    (scratch / "out").write_bytes(r.stdout)
    check_with_tools(kind, str(scratch / "out"), data)


@pytest.mark.parametrize("one", [True, False], ids=["one-processor", "every-processor"])
def test_decoding_across_the_output_ring(scratch, one):
    """The decoder's output passes through a ring of 8 or 24 MiB to the writer and the digest:
    an output larger than twice its size comes out whole, to a file (with its SHA-256 in the
    report) and to standard output, from every decoder."""
    data = sample(53 * MIB + 4097)
    digest = hashlib.sha256(data).hexdigest().encode()
    (scratch / "in").write_bytes(data)
    for kind in ("gz", "zlib", "zstd", "br", "s2"):
        subprocess.run([ZOZE, "compress", "compress", "-a", kind, "in"], check=True)
        packed = "in." + kind
        r = subprocess.run(on_processors(one) + [ZOZE, "compress", "decompress", packed, "back"],
                           capture_output=True)
        assert r.returncode == 0 and r.stderr == b"", kind
        assert r.stdout.endswith(b"SHA2[" + digest + b"]\n"), (kind, r.stdout)
        assert (scratch / "back").read_bytes() == data, kind
        r = subprocess.run(on_processors(one) + [ZOZE, "compress", "decompress", "-o", packed],
                           capture_output=True)
        assert r.returncode == 0 and r.stdout == data, kind


def test_zip64_only_from_4_gib(scratch):
    """An entry of 4 GiB or more takes the Zip64 extensions; unzip and Python read it."""
    big = scratch / "big"
    with open(big, "wb") as f:
        f.truncate(4 * 1024 ** 3 + 1)  # sparse: costs no disk
    r = subprocess.run([ZOZE, "compress", "compress", "-a", "zip", "big"], capture_output=True,
                       timeout=600)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    packed = scratch / "big.zip"
    head = open(packed, "rb").read(64)
    assert head[4:6] == b"\x2d\x00"  # version needed 4.5
    # unzip checks the CRC-32 and both sizes.
    subprocess.run(["unzip", "-tq", str(packed)], check=True, stdout=subprocess.DEVNULL,
                   timeout=600)
    with zipfile.ZipFile(packed) as z:
        info = z.infolist()[0]
        assert (info.filename, info.file_size) == ("big", 4 * 1024 ** 3 + 1)


def test_zip64_from_standard_input(scratch):
    """From standard input the size is unknown when the local header is written, so it keeps the
    plain layout; an entry that reaches 4 GiB takes Zip64 in its descriptor (8-byte sizes) and
    central directory, and unzip and Python read it. Zeros pack 1000 to 1: no disk is needed."""
    size = 4 * 1024 ** 3 + 4097
    (scratch / "src").write_bytes(b"")
    packed = scratch / "out.zip"
    with open(packed, "wb") as out:
        zeros = subprocess.Popen(["head", "-c", str(size), "/dev/zero"], stdout=subprocess.PIPE)
        r = subprocess.run([ZOZE, "compress", "compress", "-i", "-o", "-a", "zip", "src"],
                           stdin=zeros.stdout, stdout=out, stderr=subprocess.PIPE, timeout=600)
        zeros.stdout.close()
        zeros.wait()
    assert (r.returncode, r.stderr) == (0, b"")
    data = packed.read_bytes()
    # Version needed 20, flag bit 3, deflate, no time, CRC and sizes 0, no name, no extra field.
    assert struct.unpack("<IHHHHHIIIHH", data[:30]) == (0x04034b50, 20, 8, 8, 0, 0, 0, 0, 0, 0, 0)
    # unzip checks the CRC-32 and both sizes.
    subprocess.run(["unzip", "-tq", str(packed)], check=True, stdout=subprocess.DEVNULL,
                   timeout=600)
    with zipfile.ZipFile(packed) as z:
        (info,) = z.infolist()
        assert (info.filename, info.file_size, info.extract_version) == ("", size, 45)
        with z.open(info) as entry:
            assert entry.read(MIB) == bytes(MIB)
    cd = data.index(b"PK\x01\x02")
    assert struct.unpack("<IIQQ", data[cd - 24:cd]) == (0x08074b50, info.CRC, info.compress_size,
                                                        size)


def serve_then_reset(data):
    """A loopback connection whose far end sends `data`, then resets the connection, so that
    reading it fails part-way."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    client = socket.create_connection(server.getsockname())
    peer, _ = server.accept()
    server.close()

    def run():
        peer.sendall(data)
        time.sleep(0.5)
        peer.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
        peer.close()

    threading.Thread(target=run, daemon=True).start()
    return client


@pytest.mark.parametrize("kind", ["gz", "zstd", "sn"])
def test_a_source_failing_part_way_leaves_no_file(scratch, kind):
    (scratch / "src").write_bytes(b"")
    client = serve_then_reset(sample(3 * MIB))
    r = subprocess.run([ZOZE, "compress", "compress", "-i", "-a", kind, "src", "out"],
                       stdin=client, capture_output=True, timeout=60)
    client.close()
    assert b"connection reset by peer" in r.stdout + r.stderr
    assert sorted(os.listdir(scratch)) == ["src"]


@pytest.mark.skipif(not sandbox.small_mounts_work(), reason="needs root and unshare -m")
def test_a_full_file_system_leaves_no_file(scratch):
    """A 64 KiB tmpfs fills while the output streams: neither the final name nor a temporary
    one is left, for each format."""
    (scratch / "fs").mkdir()
    (scratch / "big").write_bytes(sample(3 * MIB))
    script = ('mount -t tmpfs -o size=64k tmpfs fs || exit 99; for k in gz zlib zstd zip br s2 sn;'
              ' do "$0" compress compress -a $k big fs/c; done; echo ---; ls -A fs')
    r = subprocess.run(["unshare", "-m", "sh", "-c", script, ZOZE], capture_output=True,
                       timeout=120)
    assert r.returncode != 99, r.stderr
    messages, listing = r.stdout.split(b"---\n")
    assert (messages + r.stderr).count(b"no space left on device") == 7
    assert listing == b""
