"""zoze -u against the maker's download host, served in a network namespace through the proxy.

The release assets are signed with an Ed25519 key pair made here; the program under test is a
copy of the built one whose trusted key (behind its marker) is replaced by the test key's public
half, so no key that the real build trusts is ever involved.
"""
import os
import platform
import stat
import struct
import subprocess

import pytest
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

from conftest import ZOZE
from webnet import WebNet

HOST = os.environ.get("ZOZE_DOWNLOAD_HOST", "download.zoze.dev")
BUILD_KEY = os.environ.get("ZOZE_UPDATE_PUBLIC_KEY", "0" * 64).encode()
MARKER = b"zoze-update-key:"
ARCH = {"x86_64": "amd64", "aarch64": "arm64", "i686": "386"}.get(platform.machine(),
                                                                   platform.machine())
ASSET_PATH = f"/download.php?f=zoze_linux_{ARCH}"
URL = f"https://{HOST}{ASSET_PATH}"


def section_offset(program, wanted):
    """The file offset of the ELF section named `wanted` (bytes) in the executable `program`."""
    wide = program[4] == 2  # ELFCLASS64
    order = "<" if program[5] == 1 else ">"
    word = order + ("Q" if wide else "I")
    (table,) = struct.unpack_from(word, program, 0x28 if wide else 0x20)
    entry, count, names = struct.unpack_from(order + "HHH", program, 0x3A if wide else 0x2E)

    def header(index):  # (name offset, file offset)
        start = table + index * entry
        return (struct.unpack_from(order + "I", program, start)[0],
                struct.unpack_from(word, program, start + (0x18 if wide else 0x10))[0])

    strings = header(names)[1]
    for index in range(count):
        name, offset = header(index)
        if program[strings + name:].startswith(wanted + b"\0"):
            return offset
    raise AssertionError(f"no section {wanted!r}")


def trusting(source, target, public_key):
    """Copies the program to `target`, trusting `public_key` (32 bytes) for updates. The record
    in its own section is the one rewritten: a build with debug information holds another,
    inert copy of it in .debug_info."""
    with open(source, "rb") as f:
        program = f.read()
    record = section_offset(program, b".zoze_update_key")
    old = MARKER + BUILD_KEY
    assert program[record:record + len(old)] == old
    program = (program[:record] + MARKER + public_key.hex().encode()
               + program[record + len(old):])
    with open(target, "wb") as f:
        f.write(program)
    os.chmod(target, 0o755)
    return program


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    if not WebNet.available():
        pytest.skip(WebNet.WHY_UNAVAILABLE)
    net = WebNet(tmp_path_factory.mktemp("update"), sites={HOST: {"https": True}}, proxy=True)
    yield net
    net.close()


@pytest.fixture(scope="module")
def key():
    return Ed25519PrivateKey.generate()


def public(key):
    return key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)


def publish(net, directory, asset, signature):
    """Serves the asset and its signature (None: that URL answers 404)."""
    for path, body in ((ASSET_PATH, asset), (ASSET_PATH + ".sig", signature)):
        if body is None:
            net.route(HOST, path, status=404, reason="Not Found", body="no such file\n")
            continue
        name = os.path.join(directory, "served" + ("-sig" if path.endswith(".sig") else ""))
        with open(name, "wb") as f:
            f.write(body)
        net.route(HOST, path, body_file=name)


def update(net, program):
    result = net.exec([program, "-u"], env=net.env(proxy=True))
    assert result.returncode == 0
    assert result.stdout.decode() == f"Downloading {URL}\n"
    assert result.stderr == b""
    return result


def leftovers(directory):
    return sorted(n for n in os.listdir(directory) if n.startswith(".zoze"))


def test_a_signed_release_replaces_the_program(net, key, tmp_path):
    program = tmp_path / "zoze"
    old = trusting(ZOZE, program, public(key))
    new = b"\x7fELF new release " + os.urandom(300000)
    publish(net, tmp_path, new, key.sign(new))
    net.clear_logs()
    update(net, str(program))
    assert program.read_bytes() == new
    assert stat.S_IMODE(program.stat().st_mode) == 0o755
    assert leftovers(tmp_path) == []
    assert new != old
    # The maker's host was reached through the proxy, over TLS with the test CA.
    assert {"method": "CONNECT", "target": f"{HOST}:443"} in [
        {"method": r["method"], "target": r["target"]} for r in net.proxy_log()]
    assert [r["path"] for r in net.requests(HOST)] == [ASSET_PATH, ASSET_PATH + ".sig"]


@pytest.mark.parametrize("case", ["other key", "altered asset", "truncated signature",
                                  "no signature", "no asset", "untrusted build"])
def test_nothing_is_replaced_unless_the_signature_holds(net, key, tmp_path, case):
    program = tmp_path / "zoze"
    old = trusting(ZOZE, program, public(key))
    new = b"\x7fELF new release " + os.urandom(1000)
    signature = key.sign(new)
    if case == "other key":
        signature = Ed25519PrivateKey.generate().sign(new)
    elif case == "altered asset":
        new = new[:-1] + bytes([new[-1] ^ 1])
    elif case == "truncated signature":
        signature = signature[:63]
    elif case == "no signature":
        signature = None
    elif case == "no asset":
        new = None
    elif case == "untrusted build":
        # The program as built trusts no key made here.
        with open(ZOZE, "rb") as f:
            old = f.read()
        program.write_bytes(old)
        program.chmod(0o755)
    publish(net, tmp_path, new, signature)
    update(net, str(program))
    assert program.read_bytes() == old
    assert leftovers(tmp_path) == []


def test_without_a_network_only_the_downloading_line_is_printed(net, key, tmp_path):
    program = tmp_path / "zoze"
    old = trusting(ZOZE, program, public(key))
    new = b"release"
    publish(net, tmp_path, new, key.sign(new))
    # A network namespace of its own has no interface up: nothing can be reached or leave.
    result = subprocess.run(["unshare", "--net", str(program), "-u"], capture_output=True,
                            timeout=60, env=net.env())
    assert (result.returncode, result.stdout.decode(), result.stderr) == (
        0, f"Downloading {URL}\n", b"")
    assert program.read_bytes() == old
