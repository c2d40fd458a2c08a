"""install, in private mount namespaces: /usr/local and the home directory are the test's.

`install go` reaches the release catalogue and the host of the go archive through the local
proxy of webnet.py, inside its network namespace.
"""
import gzip
import io
import os
import platform
import fcntl
import random
import select
import shutil
import signal
import stat
import subprocess
import tarfile
import termios
import time

import pytest

from conftest import ZOZE as BUILT, run
from sandbox import Sandbox
from webnet import WebNet

NOBODY = 65534
ZOZE = os.path.abspath(BUILT)
CATALOGUE = os.environ.get("ZOZE_CATALOGUE_HOST", "catalogue.zoze.dev")
MIRROR = "dl.go.test"
ARCH = {"x86_64": "amd64", "aarch64": "arm64", "i686": "386"}.get(platform.machine(),
                                                                   platform.machine())
ARCHIVE = f"go1.17.1.linux-{ARCH}.tar.gz"


@pytest.fixture
def box(tmp_path):
    if not Sandbox.available():
        pytest.skip("needs root and unshare for a private mount namespace")
    return Sandbox(tmp_path)


def inside(box, *argv):
    # No network namespace is needed: these runs make no request.
    return subprocess.run(box.argv(list(argv)), capture_output=True, timeout=60)


def test_unknown_tool_prints_the_long_description():
    for word in ("Go", "kelt", "vim"):
        p = run("install", word)
        assert (p.returncode, p.stdout, p.stderr) == (0, b"Available Options: kelt, go\n", b"")


@pytest.mark.parametrize("word", ["zoze", "raruvive"])
def test_installs_the_running_program_in_usr_local_bin(box, word):
    os.makedirs(os.path.join(box.local, "bin"))
    with open(os.path.join(box.local, "bin", "raruvive"), "w") as f:
        f.write("previous copy")
    p = inside(box, ZOZE, "install", word)
    assert p.returncode == 0 and p.stderr == b""
    assert p.stdout.decode() == f"Installing: {os.path.realpath(ZOZE)} in /usr/local/bin/\n"
    installed = os.path.join(box.local, "bin", "zoze")
    with open(installed, "rb") as a, open(ZOZE, "rb") as b:
        assert a.read() == b.read()
    assert stat.S_IMODE(os.stat(installed).st_mode) == 0o755
    assert sorted(os.listdir(os.path.join(box.local, "bin"))) == ["zoze"]


def test_the_installed_copy_reinstalls_itself_without_writing_into_itself(box):
    os.makedirs(os.path.join(box.local, "bin"))
    installed = os.path.join(box.local, "bin", "zoze")
    shutil.copy(ZOZE, installed)
    before = os.stat(installed)
    p = inside(box, "/usr/local/bin/zoze", "install", "zoze")
    assert p.stdout.decode() == "Installing: /usr/local/bin/zoze in /usr/local/bin/\n"
    after = os.stat(installed)
    # A new file took the name; the one that ran is whole under its old inode until closed.
    assert after.st_ino != before.st_ino
    with open(installed, "rb") as a, open(ZOZE, "rb") as b:
        assert a.read() == b.read()


def test_a_missing_program_directory_changes_nothing(box):
    p = inside(box, ZOZE, "install", "zoze")
    assert (p.returncode, p.stderr) == (0, b"")
    assert p.stdout.decode() == "raruvive requires permissions to install go in /usr/local/bin/\n"
    assert os.listdir(box.local) == []


def test_go_needs_a_toolchain_directory(box):
    p = inside(box, ZOZE, "install", "golang")
    assert (p.returncode, p.stderr) == (0, b"")
    assert p.stdout.decode() == "raruvive requires permissions to install go in /usr/local/go\n"
    assert os.listdir(box.local) == []


def test_go_without_write_access_changes_nothing(box):
    os.makedirs(os.path.join(box.local, "go", "bin"))
    os.makedirs(os.path.join(box.local, "libexec"))
    shutil.copy(ZOZE, os.path.join(box.local, "libexec", "zoze"))
    p = inside(box, "setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
               "/usr/local/libexec/zoze", "install", "go")
    assert (p.returncode, p.stderr) == (0, b"")
    denied = "Unable to write to /usr/local/go, permission denied\n"
    assert p.stdout.decode() == (
        denied + "raruvive requires permissions to install go in /usr/local/go\n" + denied)
    assert sorted(os.listdir(box.local)) == ["go", "libexec"]
    assert os.listdir(os.path.join(box.local, "go")) == ["bin"]


# install go: move aside, download, decompress.

def go_tree_tar():
    """A tiny go toolchain tree as an uncompressed tar."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w") as tar:
        for name, data, mode in (("go/VERSION", b"go1.17.1\n", 0o644),
                                 ("go/pkg/tool.a", random.Random(1).randbytes(3000), 0o644),
                                 ("go/bin/go", b"#!/bin/sh\necho go1.17.1\n", 0o755)):
            info = tarfile.TarInfo(name)
            info.size, info.mode, info.mtime = len(data), mode, 1600000000
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    if not WebNet.available() or not Sandbox.available():
        pytest.skip(WebNet.WHY_UNAVAILABLE)
    directory = tmp_path_factory.mktemp("install-go")
    net = WebNet(directory, sites={CATALOGUE: {"https": True}, MIRROR: {"https": True}},
                 proxy=True)
    net.route(CATALOGUE, "/lang/version.json?lang=go", body='{"go":"1.17.1"}')
    net.route(CATALOGUE, "/lang/fetchrooturl.json?lang=go",
              body=f'{{"download":"https://{MIRROR}/dl/go1.17.1"}}')
    archive = directory / "archive.tar.gz"
    archive.write_bytes(gzip.compress(go_tree_tar()))
    net.route(MIRROR, f"/dl/{ARCHIVE}", body_file=str(archive))
    yield net
    net.close()


def previous_toolchain(box):
    os.makedirs(os.path.join(box.local, "go", "bin"))
    with open(os.path.join(box.local, "go", "VERSION"), "w") as f:
        f.write("go1.16\n")


def install_go(net, box, **env):
    return net.exec(box.argv([ZOZE, "install", "go"]), env=net.env(proxy=True, **env))


@pytest.mark.parametrize("tool,directory", [("zoze", "bin"), ("go", "go")])
def test_the_write_probe_follows_no_planted_link(request, box, tool, directory):
    # A link under the probe's name, pointing at a file that does not exist (as /etc/nologin
    # usually does not): the superuser's probe must not create it, and the install goes on.
    victim = os.path.join(box.directory, "nologin")
    os.makedirs(os.path.join(box.local, directory))
    os.symlink(victim, os.path.join(box.local, directory, "kelwritetest"))
    if tool == "go":
        p = install_go(request.getfixturevalue("net"), box)
    else:
        p = inside(box, ZOZE, "install", tool)
    assert not os.path.lexists(victim)
    assert "kelwritetest" not in str(list(os.walk(box.local)))
    assert "requires permissions" not in p.stdout.decode()
    assert p.stdout.decode().startswith("Installing: ") and p.returncode == 0


def today():
    t = time.localtime()
    return f"{t.tm_year}-{t.tm_mon}-{t.tm_mday}"


def aside(text, days):
    """The dated name the toolchain went to, among the days a run spanned (it may cross
    midnight); the first day's name when the text names none of them."""
    return next((f"/usr/local/go-{d}" for d in sorted(days) if f"/usr/local/go-{d}" in text),
                f"/usr/local/go-{min(days)}")


def test_go_moves_the_toolchain_aside_downloads_and_decompresses(net, box):
    previous_toolchain(box)
    net.clear_logs()
    first = today()
    p = install_go(net, box)
    assert (p.returncode, p.stderr) == (0, b"")
    lines = p.stdout.decode().splitlines()
    dated = aside(p.stdout.decode(), {first, today()})
    assert lines[:3] == ["Installing: golang in /usr/local/go",
                         f"Moving /usr/local/go to {dated}", "Downloading golang v1.17.1"]
    assert lines[3].startswith("Stream 100 / 100 ")
    assert lines[4:7] == [f"Downloaded to: {ARCHIVE}", f"Decompressing {ARCHIVE}",
                          'Detected: "gz"']
    assert lines[7].startswith("File Out : go1.17.1.tar ") and len(lines) == 8
    # The toolchain went aside whole; the archive and its tar stay in the working directory.
    assert os.listdir(box.local) == [os.path.basename(dated)]
    with open(os.path.join(box.local, os.path.basename(dated), "VERSION")) as f:
        assert f.read() == "go1.16\n"
    assert sorted(os.listdir(box.work)) == sorted([ARCHIVE, "go1.17.1.tar"])
    with open(os.path.join(box.work, "go1.17.1.tar"), "rb") as f:
        assert f.read() == go_tree_tar()
    # The catalogue is asked three times; the archive came from the root it named.
    assert [r["path"] for r in net.requests(CATALOGUE)] == [
        "/lang/version.json?lang=go", "/lang/fetchrooturl.json?lang=go"]
    assert [(r["method"], r["path"]) for r in net.requests(MIRROR)][-1] == (
        "GET", f"/dl/{ARCHIVE}")


@pytest.mark.parametrize("case", ["missing archive", "cut transfer", "catalogue unreachable"])
def test_a_failed_download_puts_the_toolchain_back(net, box, case):
    previous_toolchain(box)
    env = {}
    url = f"https://{MIRROR}/dl/{ARCHIVE}"
    if case == "missing archive":
        net.route(CATALOGUE, "/lang/fetchrooturl.json?lang=go",
                  body=f'{{"download":"https://{MIRROR}/gone/go1.17.1"}}')
        url = f"https://{MIRROR}/gone/{ARCHIVE}"
    elif case == "cut transfer":
        net.route(MIRROR, f"/dl/{ARCHIVE}", body="x" * 5000, cut=1000)
    else:
        env["https_proxy"] = "http://proxy.test:9"
        url = f".linux-{ARCH}.tar.gz"
    first = today()
    try:
        p = install_go(net, box, **env)
    finally:
        net.route(CATALOGUE, "/lang/fetchrooturl.json?lang=go",
                  body=f'{{"download":"https://{MIRROR}/dl/go1.17.1"}}')
        net.route(MIRROR, f"/dl/{ARCHIVE}", body_file=os.path.join(net.directory,
                                                                     "archive.tar.gz"))
    assert p.returncode == 1
    assert p.stderr.decode().startswith(f"Error downloading {url}: ")
    out = p.stdout.decode()
    dated = aside(out, {first, today()})
    assert f"Moving /usr/local/go to {dated}\n" in out
    assert f"Moving {dated} back to /usr/local/go\n" in out
    assert "Decompressing" not in out
    assert os.listdir(box.local) == ["go"]
    with open(os.path.join(box.local, "go", "VERSION")) as f:
        assert f.read() == "go1.16\n"


@pytest.mark.parametrize("how", ["SIGTERM", "Ctrl-C on a terminal"])
def test_an_interrupted_download_puts_the_toolchain_back(net, box, how):
    previous_toolchain(box)
    slow = os.path.join(net.directory, "slow.tar.gz")
    with open(slow, "wb") as f:
        f.write(random.Random(2).randbytes(4 << 20))
    net.route(MIRROR, f"/dl/{ARCHIVE}", body_file=slow, rate=200000)
    argv = net.server.command(box.argv([ZOZE, "install", "go"]))
    master = slave = None
    first = today()
    try:
        if how == "SIGTERM":
            process = subprocess.Popen(argv, env=net.env(proxy=True), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        else:
            master, slave = os.openpty()

            def controlling_terminal():
                os.setsid()
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)

            process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave,
                                       env=net.env(proxy=True, TERM="xterm"),
                                       preexec_fn=controlling_terminal)
        # The toolchain is aside and the archive is arriving.
        deadline = time.time() + 30
        while not os.path.exists(os.path.join(box.work, ARCHIVE)) or \
                os.path.getsize(os.path.join(box.work, ARCHIVE)) == 0:
            assert process.poll() is None and time.time() < deadline
            if master is not None and select.select([master], [], [], 0)[0]:
                os.read(master, 65536)
            time.sleep(0.05)
        assert os.listdir(box.local) in ([f"go-{d}"] for d in {first, today()})
        if how == "SIGTERM":
            process.send_signal(signal.SIGTERM)
            assert process.wait(timeout=10) == -signal.SIGTERM
        else:
            assert not termios.tcgetattr(slave)[3] & termios.ECHO  # the bar is shown
            os.write(master, b"\x03")
            assert process.wait(timeout=10) == -signal.SIGINT
            assert termios.tcgetattr(slave)[3] & termios.ECHO
    finally:
        net.route(MIRROR, f"/dl/{ARCHIVE}", body_file=os.path.join(net.directory,
                                                                     "archive.tar.gz"))
        for fd in (master, slave):
            if fd is not None:
                os.close(fd)
    assert os.listdir(box.local) == ["go"]
    with open(os.path.join(box.local, "go", "VERSION")) as f:
        assert f.read() == "go1.16\n"


def test_go_stops_when_the_toolchain_cannot_be_moved(net, box):
    # /usr/local/go is the user's to write, /usr/local is not: the probe passes, the move fails.
    previous_toolchain(box)
    for directory, _, files in os.walk(os.path.join(box.local, "go")):
        for name in [directory] + [os.path.join(directory, f) for f in files]:
            os.chown(name, NOBODY, NOBODY)
    os.makedirs(os.path.join(box.local, "libexec"))
    shutil.copy(ZOZE, os.path.join(box.local, "libexec", "zoze"))
    first = today()
    p = net.exec(box.argv(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                           "/usr/local/libexec/zoze", "install", "go"]), env=net.env(proxy=True))
    assert p.returncode == 1 and p.stderr == b""
    lines = p.stdout.decode().splitlines()
    dated = aside(p.stdout.decode(), {first, today()})
    assert lines[-2:] == [
        "Installing: golang in /usr/local/go",
        f"Move command execution error:  rename /usr/local/go {dated}: permission denied"]
    assert sorted(os.listdir(box.local)) == ["go", "libexec"]
    assert os.listdir(box.work) == []
