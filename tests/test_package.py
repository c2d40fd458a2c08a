"""The Debian package: built by CPack from this build, installed into a scratch root, removed."""
import glob
import os
import re
import shutil
import subprocess

import pytest

from conftest import ZOZE

BUILD = os.path.dirname(os.path.abspath(ZOZE))

pytestmark = pytest.mark.skipif(
    os.geteuid() != 0 or not shutil.which("dpkg") or not shutil.which("cpack")
    or not os.path.exists(os.path.join(BUILD, "CPackConfig.cmake")),
    reason="needs root, dpkg, cpack and a configured build")


def sh(*args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=600, check=True, **kwargs)


def test_package_installs_runs_shows_its_page_and_removes_cleanly(tmp_path):
    sh("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
       "-B", str(tmp_path / "out"))
    debs = glob.glob(str(tmp_path / "out" / "zoze_*.deb"))
    assert len(debs) == 1
    deb = debs[0]

    fields = sh("dpkg-deb", "--field", deb).stdout.decode()
    assert re.search(r"^Package: zoze$", fields, re.M)
    # dpkg-shlibdeps found the shared libraries the binary links.
    depends = re.search(r"^Depends: (.*)$", fields, re.M).group(1)
    assert "libc6" in depends and "libssl3" in depends
    files = sh("dpkg-deb", "--contents", deb).stdout.decode()
    for path in ("./usr/bin/zoze", "./usr/share/man/man1/zoze.1",
                 "./usr/share/bash-completion/completions/zoze",
                 "./usr/share/zsh/vendor-completions/_zoze"):
        assert path in files

    # A scratch root with its own empty package database; the libraries come from the host.
    root = tmp_path / "root"
    for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"):
        (root / d).mkdir(parents=True)
    (root / "var/lib/dpkg/status").write_text("")
    dpkg = ["dpkg", f"--root={root}", "--force-depends", "--force-not-root"]
    sh(*dpkg, "--install", deb)
    installed = root / "usr/bin/zoze"
    version = subprocess.run([str(installed), "-v"], capture_output=True, timeout=60)
    assert version.returncode == 0
    assert b"zoze" in version.stderr.lower() or b"kelo" in version.stderr.lower()
    if shutil.which("man"):
        page = sh("man", "-l", "-P", "cat", str(root / "usr/share/man/man1/zoze.1")).stdout
        page = re.sub(rb".\x08", b"", page)
        assert b"COMMANDS" in page and b"zoze compress" in page

    sh(*dpkg, "--purge", "zoze")
    assert not installed.exists()
    assert not (root / "usr/share/man/man1/zoze.1").exists()
    assert not (root / "usr/share/bash-completion/completions/zoze").exists()
