"""The hash command, checked against Python's hashlib."""
import hashlib
import os
import threading

from conftest import run

ALGORITHMS = {
    "md5": ("MD5", lambda: hashlib.md5()),
    "sha": ("SHA1", lambda: hashlib.sha1()),
    "sha1": ("SHA1", lambda: hashlib.sha1()),
    "256": ("SHA256", lambda: hashlib.sha256()),
    "sha2": ("SHA256", lambda: hashlib.sha256()),
    "sha256": ("SHA256", lambda: hashlib.sha256()),
    "512": ("SHA512", lambda: hashlib.sha512()),
    "sha5": ("SHA512", lambda: hashlib.sha512()),
    "sha512": ("SHA512", lambda: hashlib.sha512()),
    "sha3": ("SHA3_256", lambda: hashlib.sha3_256()),
    "sha3256": ("SHA3_256", lambda: hashlib.sha3_256()),
    "sha3384": ("SHA3_384", lambda: hashlib.sha3_384()),
    "sha3512": ("SHA3_512", lambda: hashlib.sha3_512()),
    "blake": ("BLAKE2s_256", lambda: hashlib.blake2s(digest_size=32)),
    "blake2": ("BLAKE2s_256", lambda: hashlib.blake2s(digest_size=32)),
    "blake2s": ("BLAKE2s_256", lambda: hashlib.blake2s(digest_size=32)),
    "blake2b": ("BLAKE2b_256", lambda: hashlib.blake2b(digest_size=32)),
    "": ("SHA256", lambda: hashlib.sha256()),
    "SHA512": ("SHA256", lambda: hashlib.sha256()),
    "nope": ("SHA256", lambda: hashlib.sha256()),
}


def digest(make, data):
    h = make()
    h.update(data)
    return h.hexdigest()


def test_strings_in_every_algorithm():
    for name, (display, make) in ALGORITHMS.items():
        for text in ("abc", "h\u00e9llo w\u00f6rld", "-leading dash"):
            expected = digest(make, text.encode())
            p = run("hash", "-t", "-a", name, "--", text)
            assert p.returncode == 0
            assert p.stdout.decode() == f"{display} Hash: {expected}\n", name
            p = run("hash", "-t", "-s", "-a", name, "--", text)
            assert p.stdout.decode() == expected + "\n", name


def test_files_stream_across_chunks(scratch):
    data = os.urandom(3 * 1024 * 1024 + 17)
    (scratch / "big.bin").write_bytes(data)
    (scratch / "empty").write_bytes(b"")
    for name, (display, make) in ALGORITHMS.items():
        p = run("hash", "-a", name, "big.bin")
        assert p.stdout.decode() == (
            f"Filename: big.bin | File Size: 3.1 MB ({len(data)} bytes)\n"
            f"{display} Hash: {digest(make, data)}\n"), name
    p = run("hash", "empty")
    assert p.stdout.decode() == (
        "Filename: empty | File Size: 0 B (0 bytes)\n"
        f"SHA256 Hash: {hashlib.sha256(b'').hexdigest()}\n")


def test_string_mode_ignores_a_file_of_that_name(scratch):
    (scratch / "abc").write_bytes(b"file contents")
    p = run("hash", "-t", "abc")
    assert p.stdout.decode() == f"SHA256 Hash: {hashlib.sha256(b'abc').hexdigest()}\n"


def test_unusable_inputs_print_nothing(scratch):
    (scratch / "dir").mkdir()
    (scratch / "secret").write_bytes(b"x")
    (scratch / "secret").chmod(0)
    cases = [["hash", "missing"], ["hash", "dir"], ["hash", ""], ["hash", "-t", ""],
             ["hash", "-s", "missing"]]
    if os.geteuid() != 0:
        cases.append(["hash", "secret"])
    for args in cases:
        p = run(*args)
        assert (p.returncode, p.stdout, p.stderr) == (0, b"", b""), args


def test_a_fifo_is_read_once(scratch):
    """The digest and the size come from the one open descriptor: a FIFO's writer is met once
    and the command ends when it closes."""
    data = os.urandom(300000)
    os.mkfifo(scratch / "pipe")
    writer = threading.Thread(target=lambda: (scratch / "pipe").write_bytes(data))
    writer.start()
    p = run("hash", "-a", "sha1", "pipe", timeout=20)
    writer.join()
    assert (p.returncode, p.stdout.decode()) == (0, (
        f"Filename: pipe | File Size: 300 kB ({len(data)} bytes)\n"
        f"SHA1 Hash: {hashlib.sha1(data).hexdigest()}\n"))

