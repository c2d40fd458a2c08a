"""install, in private mount namespaces: /usr/local and the home directory are the test's."""
import os
import shutil
import stat
import subprocess

import pytest

from conftest import ZOZE as BUILT, run
from sandbox import Sandbox

NOBODY = 65534
ZOZE = os.path.abspath(BUILT)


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
