"""zoze -u against the maker's download host, served in a network namespace through the proxy.

Releases are vouched for by a signed manifest beside the asset (tests/signing.py): the program
under test is a copy of the built one that trusts a key pair made here.
"""
import os
import platform
import stat
import subprocess

import pytest

from conftest import ZOZE
from signing import manifest, new_key, trusting
from webnet import WebNet

HOST = os.environ.get("ZOZE_DOWNLOAD_HOST", "download.zoze.dev")
ARCH = {"x86_64": "amd64", "aarch64": "arm64", "i686": "386"}.get(platform.machine(),
                                                                   platform.machine())
ASSET = f"zoze_linux_{ARCH}"
ASSET_PATH = f"/download.php?f={ASSET}"
URL = f"https://{HOST}{ASSET_PATH}"
with open(os.path.join(os.path.dirname(__file__), "..", "VERSION")) as f:
    RUNNING = f.read().strip()
NEWER = f"{int(RUNNING.split('.')[0]) + 1}.0.0"
OLDER = "0.0.1"


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    if not WebNet.available():
        pytest.skip(WebNet.WHY_UNAVAILABLE)
    net = WebNet(tmp_path_factory.mktemp("update"), sites={HOST: {"https": True}}, proxy=True)
    yield net
    net.close()


@pytest.fixture(scope="module")
def key():
    return new_key()


def publish(net, directory, asset, text, signature):
    """Serves the asset, its manifest and the manifest's signature (None: that URL answers 404)."""
    for suffix, body in (("", asset), (".manifest", text), (".manifest.sig", signature)):
        if body is None:
            net.route(HOST, ASSET_PATH + suffix, status=404, reason="Not Found",
                      body="no such file\n")
            continue
        name = os.path.join(directory, "served" + suffix)
        with open(name, "wb") as f:
            f.write(body)
        net.route(HOST, ASSET_PATH + suffix, body_file=name)


def release(key, asset=None, version=NEWER, name=ASSET):
    """A new release: the asset, its manifest and the manifest's signature."""
    asset = asset if asset is not None else b"\x7fELF new release " + os.urandom(300000)
    text = manifest(name, version, asset)
    return asset, text, key.sign(text)


def update(net, program):
    return net.exec([program, "-u"], env=net.env(proxy=True))


def leftovers(directory):
    return sorted(n for n in os.listdir(directory) if n.startswith(".zoze"))


def test_a_signed_release_replaces_the_program(net, key, tmp_path):
    program = tmp_path / "zoze"
    old = trusting(ZOZE, program, key)
    new, text, signature = release(key)
    publish(net, tmp_path, new, text, signature)
    net.clear_logs()
    result = update(net, str(program))
    assert (result.returncode, result.stdout.decode(), result.stderr) == (
        0, f"Downloading {URL}\n", b"")
    assert program.read_bytes() == new
    assert stat.S_IMODE(program.stat().st_mode) == 0o755
    assert leftovers(tmp_path) == []
    assert new != old
    # The maker's host was reached through the proxy, over TLS with the test CA; the manifest
    # came first.
    assert {"method": "CONNECT", "target": f"{HOST}:443"} in [
        {"method": r["method"], "target": r["target"]} for r in net.proxy_log()]
    assert [r["path"] for r in net.requests(HOST)] == [
        ASSET_PATH + ".manifest", ASSET_PATH + ".manifest.sig", ASSET_PATH]


def test_the_current_release_is_no_update(net, key, tmp_path):
    program = tmp_path / "zoze"
    old = trusting(ZOZE, program, key)
    publish(net, tmp_path, *release(key, version=RUNNING))
    net.clear_logs()
    result = update(net, str(program))
    assert (result.returncode, result.stdout.decode(), result.stderr) == (
        0, f"Downloading {URL}\nzoze {RUNNING} is the current release\n", b"")
    assert program.read_bytes() == old
    assert ASSET_PATH not in [r["path"] for r in net.requests(HOST)]


@pytest.mark.parametrize("case, message", [
    ("other key", "update: the manifest's signature does not verify"),
    ("altered manifest", "update: the manifest's signature does not verify"),
    ("altered asset", f"update: {ASSET} does not match its manifest's SHA-256"),
    ("truncated signature", "update: the manifest's signature does not verify"),
    ("no signature", f"update: bad http status from {URL}.manifest.sig: 404 Not Found"),
    ("no manifest", f"update: bad http status from {URL}.manifest: 404 Not Found"),
    ("no asset", f"update: bad http status from {URL}: 404 Not Found"),
    # A release the key once signed, replayed: an older version, another platform's asset.
    ("older release", f"update: refused version {OLDER}, older than this program's {RUNNING}"),
    ("other platform", f"update: the manifest is for zoze_linux_other, not {ASSET}"),
    ("untrusted build", "update: this build trusts no signing key; build with "
                        "cmake -DZOZE_UPDATE_PUBLIC_KEY=HEX"),
])
def test_nothing_is_replaced_unless_the_manifest_holds(net, key, tmp_path, case, message):
    program = tmp_path / "zoze"
    old = trusting(ZOZE, program, key)
    new, text, signature = release(key, version=OLDER if case == "older release" else NEWER,
                                   name="zoze_linux_other" if case == "other platform" else ASSET)
    if case == "other key":
        signature = new_key().sign(text)
    elif case == "altered manifest":
        text = text.replace(b"version ", b"version 9")
    elif case == "altered asset":
        new = new[:-1] + bytes([new[-1] ^ 1])
    elif case == "truncated signature":
        signature = signature[:63]
    elif case == "no signature":
        signature = None
    elif case == "no manifest":
        text = None
    elif case == "no asset":
        new = None
    elif case == "untrusted build":
        # The program as built trusts no key made here.
        with open(ZOZE, "rb") as f:
            old = f.read()
        program.write_bytes(old)
        program.chmod(0o755)
    publish(net, tmp_path, new, text, signature)
    result = update(net, str(program))
    assert result.returncode == 1
    assert result.stdout.decode() == f"Downloading {URL}\n"
    assert result.stderr.decode().startswith(message), result.stderr
    assert result.stderr.decode().count("\n") == 1
    assert program.read_bytes() == old
    assert leftovers(tmp_path) == []


def test_a_redirect_to_plain_http_is_refused(net, key, tmp_path):
    program = tmp_path / "zoze"
    old = trusting(ZOZE, program, key)
    new, text, signature = release(key)
    publish(net, tmp_path, new, text, signature)
    net.route(HOST, ASSET_PATH + ".manifest", status=302, reason="Found",
              location=f"http://{HOST}/plain.manifest")
    net.route(HOST, "/plain.manifest", body=text.decode())
    result = update(net, str(program))
    assert result.returncode == 1
    assert f"redirect from https to http://{HOST}/plain.manifest refused" in result.stderr.decode()
    assert program.read_bytes() == old


def test_without_a_network_the_failure_is_named(net, key, tmp_path):
    program = tmp_path / "zoze"
    old = trusting(ZOZE, program, key)
    # A network namespace of its own has no interface up: nothing can be reached or leave.
    result = subprocess.run(["unshare", "--net", str(program), "-u", "-d"], capture_output=True,
                            timeout=60, env=net.env())
    assert result.returncode == 1
    out = result.stdout.decode()
    assert out.startswith(f"Downloading {URL}\nOS [ linux ] | Arch [ {ARCH} ]\n")
    assert result.stderr.decode().startswith(f'update: Get "{URL}.manifest": ')
    assert program.read_bytes() == old
