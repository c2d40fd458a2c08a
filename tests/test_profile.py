"""profile tmux and profile vim, in private mount namespaces (the home directory, /usr/bin writes
and the working directory are the test's) with the maker's hosts served through the local proxy.
Every archive is served with its signed manifest (tests/signing.py); the program under test is a
copy of the built one that trusts the test's key."""
import io
import os
import shutil
import stat
import subprocess
import zipfile

import pytest

from conftest import ZOZE as BUILT, run
from sandbox import Sandbox
from signing import manifest, new_key, trusting
from webnet import WebNet

BUILT = os.path.abspath(BUILT)
KEY = new_key()
ZOZE = None  # the copy of the program that trusts KEY, made with the sites
DOWNLOAD_HOST = os.environ.get("ZOZE_DOWNLOAD_HOST", "download.zoze.dev")
TOOLS_HOST = os.environ.get("ZOZE_TOOLS_HOST", "tools.zoze.dev")
DIR, FILE, TOOL, LINK = 0o40755, 0o100644, 0o100755, 0o120777
LOAD_TOOL = b"#!/bin/sh\necho '12% 1.2G'\n"

TMUX = [(".tmux/", None, DIR), (".tmux/.tmux.conf", b"set -g mouse on\n", FILE),
        (".tmux/vendor/", None, DIR), (".tmux/vendor/tmux-mem-cpu-load/", None, DIR),
        (".tmux/vendor/tmux-mem-cpu-load/tmux-mem-cpu-load", LOAD_TOOL, TOOL)]
BYOBU = [(".byobu/", None, DIR), (".byobu/status", b"tmux_left=session\n", FILE)]
VIM = [(".vim/", None, DIR), (".vim/colors/", None, DIR), (".vim/colors/dark.vim", b"hi x\n", FILE),
       (".vimrc", b"syntax on\n", FILE)]


def zip_bytes(entries):
    """A zip archive of (name, data or None, Unix mode) entries, stored in this order."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, date_time=(2021, 9, 9, 12, 0, 0))
            info.create_system = 3
            info.external_attr = mode << 16 | (0x10 if stat.S_ISDIR(mode) else 0)
            archive.writestr(info, data or b"")
    return out.getvalue()


def declare_size(archive, name, size):
    """The archive with the uncompressed size of entry `name` changed in both of its headers."""
    data = bytearray(archive)
    for signature, name_at, size_at in ((b"PK\x03\x04", 30, 22), (b"PK\x01\x02", 46, 24)):
        at = data.find(signature)
        while at >= 0:
            if data[at + name_at:at + name_at + len(name)] == name.encode():
                data[at + size_at:at + size_at + 4] = size.to_bytes(4, "little")
            at = data.find(signature, at + 1)
    return bytes(data)


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    if not WebNet.available() or not Sandbox.available():
        pytest.skip(WebNet.WHY_UNAVAILABLE + ", and a private mount namespace")
    net = WebNet(tmp_path_factory.mktemp("profile"),
                 sites={DOWNLOAD_HOST: {"https": True}, TOOLS_HOST: {"https": True}}, proxy=True)
    global ZOZE
    ZOZE = os.path.join(net.directory, "zoze")
    trusting(BUILT, ZOZE, KEY)
    yield net
    net.close()


def publish(net, host, path, body):
    served = os.path.join(net.directory, "served-" + os.path.basename(path))
    with open(served, "wb") as f:
        f.write(body)
    net.route(host, path, body_file=served)


def serve(net, host, path, body, signed=None):
    """Serves an archive with its signed manifest (for the bytes `signed`, default: the archive)."""
    publish(net, host, path, body)
    text = manifest(os.path.basename(path), "1", body if signed is None else signed)
    publish(net, host, path + ".manifest", text)
    publish(net, host, path + ".manifest.sig", KEY.sign(text))


@pytest.fixture
def box(net, tmp_path):
    serve(net, DOWNLOAD_HOST, "/tools/tmux.zip", zip_bytes(TMUX))
    serve(net, DOWNLOAD_HOST, "/tools/byobu.zip", zip_bytes(BYOBU))
    serve(net, TOOLS_HOST, "/tools/vim.zip", zip_bytes(VIM))
    return Sandbox(tmp_path)


def profile(net, box, name):
    p = net.exec(box.argv([ZOZE, "profile", name]), env=net.env(proxy=True))
    assert p.stderr == b""
    return p.returncode, p.stdout.decode()


def put(box, name, data=b"mine\n"):
    path = os.path.join(box.home, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(box, name):
    with open(os.path.join(box.home, name), "rb") as f:
        return f.read()


def tree(root):
    """Every path under root, relative, directories with a trailing "/"."""
    found = []
    for directory, dirs, files in os.walk(root):
        rel = os.path.relpath(directory, root)
        found += [os.path.normpath(os.path.join(rel, d)) + "/" for d in dirs]
        found += [os.path.normpath(os.path.join(rel, f)) for f in files]
    return sorted(found)


def test_unknown_profile_prints_the_long_description():
    for word in ("Vim", "emacs", "TMUX"):
        p = run("profile", word)
        assert (p.returncode, p.stdout, p.stderr) == (0, b"Available Options: tmux, vim\n", b"")


@pytest.mark.parametrize("previous", [True, False], ids=["over a previous one", "first"])
def test_tmux_replaces_the_configuration(net, box, previous):
    if previous:
        put(box, ".tmux/old-plugin")
        put(box, ".byobu/old-status")
        put(box, ".tmux.conf", b"old conf\n")
    net.clear_logs()
    code, out = profile(net, box, "tmux")
    assert code == 0
    lines = out.splitlines()
    assert lines[-1] == "tmux installation Finished."
    assert [l for l in lines if l.startswith("Downloaded to: ")] == [
        "Downloaded to: tmux.zip", "Downloaded to: byobu.zip"]
    # The bars' final state (standard output is no terminal): both downloads, all eight steps.
    assert any(l.startswith("Downloads 2 / 2 ") and l.endswith(" byobu") for l in lines)
    assert any(l.startswith("Files 8 / 8 ") and l.endswith(" Updating config symlink")
               for l in lines)
    assert tree(box.home) == sorted([".tmux/", ".tmux/.tmux.conf", ".tmux/vendor/",
                                     ".tmux/vendor/tmux-mem-cpu-load/",
                                     ".tmux/vendor/tmux-mem-cpu-load/tmux-mem-cpu-load",
                                     ".byobu/", ".byobu/status", ".tmux.conf"])
    link = os.path.join(box.home, ".tmux.conf")
    assert os.readlink(link) == os.path.join(box.real_home, ".tmux/.tmux.conf")
    assert read(box, ".byobu/status") == b"tmux_left=session\n"
    shipped = os.path.join(box.home, ".tmux/vendor/tmux-mem-cpu-load/tmux-mem-cpu-load")
    assert stat.S_IMODE(os.stat(shipped).st_mode) == 0o755
    # The load tool went to /usr/bin, runnable; the downloads are gone from the working directory.
    installed = os.path.join(box.usr_bin, "tmux-mem-cpu-load")
    with open(installed, "rb") as f:
        assert f.read() == LOAD_TOOL
    assert stat.S_IMODE(os.stat(installed).st_mode) == 0o755
    assert os.listdir(box.work) == []
    assert [r["path"] for r in net.requests(DOWNLOAD_HOST) if r["method"] == "GET"] == [
        "/tools/tmux.zip.manifest", "/tools/tmux.zip.manifest.sig", "/tools/tmux.zip",
        "/tools/byobu.zip.manifest", "/tools/byobu.zip.manifest.sig", "/tools/byobu.zip"]


def test_vim_replaces_the_configuration(net, box):
    put(box, ".vim/plugin/old.vim")
    put(box, ".vimrc", b"set nocompatible\n")
    put(box, ".bashrc", b"kept\n")
    code, out = profile(net, box, "vim")
    assert code == 0
    lines = out.splitlines()
    assert lines[-1] == "vim installation Finished."
    assert "Downloaded to: vim.zip" in lines
    assert any(l.startswith("Downloads 1 / 1 ") and l.endswith(" vim") for l in lines)
    assert any(l.startswith("Files 4 / 4 ") and l.endswith(" Removing old files") for l in lines)
    assert tree(box.home) == sorted([".bashrc", ".vim/", ".vim/colors/", ".vim/colors/dark.vim",
                                     ".vimrc"])
    assert read(box, ".vimrc") == b"syntax on\n" and read(box, ".bashrc") == b"kept\n"
    assert os.listdir(box.work) == [] and os.listdir(box.usr_bin) == []


def test_a_failed_download_touches_nothing(net, box):
    net.route(DOWNLOAD_HOST, "/tools/byobu.zip", status=404, reason="Not Found", body="gone\n")
    put(box, ".tmux/mine")
    p = net.exec(box.argv([ZOZE, "profile", "tmux"]), env=net.env(proxy=True))
    assert p.returncode == 1
    assert p.stderr.decode().startswith(
        f"Error downloading https://{DOWNLOAD_HOST}/tools/byobu.zip: ")
    assert tree(box.home) == [".tmux/", ".tmux/mine"]
    assert os.listdir(box.usr_bin) == []
    # The tmux archive fetched before the failure went with it.
    assert os.listdir(box.work) == []


def hostile(case, outside):
    """A tmux archive whose third entry is hostile; `outside` is a path outside the home."""
    up = "../" * 8 + outside.lstrip("/")
    entries = {
        "climbing name": [(up, b"escaped\n", FILE)],
        "absolute name": [(outside, b"escaped\n", FILE)],
        "link out": [(".tmux/l", up.encode(), LINK), (".tmux/l/x", b"escaped\n", FILE)],
        # Each link stays inside by its own text; together they lead out of the home.
        "link chain": [(".tmux/up", b"..", LINK), (".tmux/up2", b"up/..", LINK),
                       (".tmux/up2/" + outside.lstrip("/"), b"escaped\n", FILE)],
        "missing directory": [(".tmux/nodir/x", b"x\n", FILE)],
        "crc mismatch": [(".tmux/damaged", b"CRC-CHECKED-DATA-0123456789\n", FILE)],
        "lying size": [(".tmux/lying", b"twenty bytes of data", FILE)],
    }[case]
    archive = zip_bytes([(".tmux/", None, DIR), (".tmux/ok", b"ok\n", FILE), *entries,
                         (".tmux/after", b"after\n", FILE)])
    if case == "crc mismatch":
        archive = archive.replace(b"CRC-CHECKED-DATA-0123456789", b"CRC-CHECKED-DATA-0123456788")
    if case == "lying size":
        archive = declare_size(archive, ".tmux/lying", 40)
    return archive


@pytest.mark.parametrize("case, message", [
    ("climbing name", "illegal file path: ../"),
    ("absolute name", "illegal file path: /"),
    ("link out", "illegal link target: .tmux/l -> ../"),
    ("link chain", "cross-device link"),
    ("missing directory", "/.tmux/nodir/x: no such file or directory"),
    ("crc mismatch", "CRC"),
    ("lying size", ".tmux/lying"),
])
def test_a_hostile_archive_is_refused_at_its_entry(net, box, tmp_path, case, message):
    outside = os.path.join(str(tmp_path), "escaped")
    serve(net, DOWNLOAD_HOST, "/tools/tmux.zip", hostile(case, outside))
    put(box, ".tmux/mine")
    put(box, ".byobu/mine")
    before = sorted(os.listdir(tmp_path))
    p = net.exec(box.argv([ZOZE, "profile", "tmux"]), env=net.env(proxy=True))
    # The error on standard error and status 1; the moved-aside configuration back in place,
    # nothing after the unpacking, and the downloaded archives removed.
    assert p.returncode == 1
    assert message in p.stderr.decode() and p.stderr.decode().count("\n") == 1, p.stderr
    home = box.real_home
    assert p.stdout.decode().splitlines()[-2:] == [
        f"Moving {home}/.tmux-old back to {home}/.tmux",
        f"Moving {home}/.byobu-old back to {home}/.byobu"]
    assert tree(box.home) == [".byobu/", ".byobu/mine", ".tmux/", ".tmux/mine"]
    assert os.listdir(box.work) == []
    assert os.listdir(box.usr_bin) == []
    # Nothing was written outside the home directory.
    assert not os.path.lexists(outside)
    assert sorted(os.listdir(tmp_path)) == before


@pytest.mark.parametrize("case, message", [
    ("altered archive", "profile: byobu.zip does not match its manifest's SHA-256"),
    ("other asset's manifest", "profile: the manifest is for tmux.zip, not byobu.zip"),
    ("other key", "profile: the manifest's signature does not verify"),
    ("no manifest", "profile: bad http status from "
                    f"https://{DOWNLOAD_HOST}/tools/byobu.zip.manifest: 404 Not Found"),
    ("redirect to http", f"profile: Get \"https://{DOWNLOAD_HOST}/tools/byobu.zip.manifest\": "
                         f"redirect from https to http://{DOWNLOAD_HOST}/m refused"),
    ("untrusted build", "profile: this build trusts no signing key; build with "
                        "cmake -DZOZE_UPDATE_PUBLIC_KEY=HEX"),
])
def test_an_archive_its_manifest_does_not_vouch_for_installs_nothing(net, box, case, message):
    program = ZOZE
    byobu = zip_bytes(BYOBU)
    path = "/tools/byobu.zip"
    if case == "altered archive":
        serve(net, DOWNLOAD_HOST, path, byobu, signed=byobu + b"x")
    elif case == "other asset's manifest":
        text = manifest("tmux.zip", "1", byobu)
        publish(net, DOWNLOAD_HOST, path + ".manifest", text)
        publish(net, DOWNLOAD_HOST, path + ".manifest.sig", KEY.sign(text))
    elif case == "other key":
        publish(net, DOWNLOAD_HOST, path + ".manifest.sig",
                new_key().sign(manifest("byobu.zip", "1", byobu)))
    elif case == "no manifest":
        net.route(DOWNLOAD_HOST, path + ".manifest", status=404, reason="Not Found", body="")
    elif case == "redirect to http":
        net.route(DOWNLOAD_HOST, path + ".manifest", status=302, reason="Found",
                  location=f"http://{DOWNLOAD_HOST}/m")
    elif case == "untrusted build":
        program = BUILT
    put(box, ".byobu/mine")
    net.clear_logs()
    p = net.exec(box.argv([program, "profile", "tmux"]), env=net.env(proxy=True))
    assert p.returncode == 1
    assert p.stderr.decode().startswith(message), p.stderr
    assert tree(box.home) == [".byobu/", ".byobu/mine"]
    assert os.listdir(box.work) == [] and os.listdir(box.usr_bin) == []
    if case == "untrusted build":
        assert net.requests() == [] and p.stdout == b""


def test_vim_is_checked_too(net, box):
    vim = zip_bytes(VIM)
    serve(net, TOOLS_HOST, "/tools/vim.zip", vim, signed=vim[:-1])
    p = net.exec(box.argv([ZOZE, "profile", "vim"]), env=net.env(proxy=True))
    assert (p.returncode, p.stderr) == (1, b"profile: vim.zip does not match its manifest's SHA-256\n")
    assert tree(box.home) == [] and os.listdir(box.work) == []


def test_an_archive_that_cannot_be_unpacked_is_removed(net, box, tmp_path):
    # A root without libzip: the program opens it only to unpack, after the download.
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    (stubs / "stub.c").write_text("int zoze_test_stub;\n")
    stub = ["cc", "-shared", "-fPIC", "-Wl,-soname,libzip.so.4", "-o", str(stubs / "libzip.so.4"),
            str(stubs / "stub.c")]
    if shutil.which("cc") is None or subprocess.run(stub).returncode != 0:
        pytest.skip("no C compiler")
    put(box, ".vimrc", b"mine\n")
    p = net.exec(box.argv([ZOZE, "profile", "vim"]),
                 env=dict(net.env(proxy=True), LD_LIBRARY_PATH=str(stubs)))
    assert p.returncode == 1
    assert "libzip.so.4" in p.stderr.decode() and p.stderr.decode().count("\n") == 1, p.stderr
    assert "Downloaded to: vim.zip" in p.stdout.decode()
    assert tree(box.home) == [".vimrc"] and read(box, ".vimrc") == b"mine\n"
    assert os.listdir(box.work) == [] and os.listdir(box.usr_bin) == []
