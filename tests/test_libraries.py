"""Libraries opened on first use (libcrypto's EVP layer, libcurl, libgit2): one that is missing a
function gives its error once, as a value the command prints, never an abort. The stand-ins are
empty shared objects under the real names, found first through LD_LIBRARY_PATH; every address is
on loopback, and the stand-ins stop the command before anything is sent."""
import hashlib
import os
import re
import shutil
import subprocess

import pytest
from conftest import ZOZE, run

LOG = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "


def _needed():
    return subprocess.run(["readelf", "-d", ZOZE], capture_output=True, text=True).stdout


def stand_in(directory, soname):
    """An environment whose loader finds an empty library under `soname` first (only that one:
    a build that links another of them at start must still find the real one)."""
    if shutil.which("cc") is None:
        pytest.skip("no C compiler")
    (directory / "stub.c").write_text("int zoze_test_stub;\n")
    subprocess.run(["cc", "-shared", "-fPIC", "-Wl,-soname," + soname, "-o",
                    directory / soname, directory / "stub.c"], check=True)
    return dict(os.environ, LD_LIBRARY_PATH=str(directory))


SONAMES = {"libcrypto": "libcrypto.so.3", "libcurl": "libcurl.so.4", "libgit2": "libgit2.so.1.5"}


@pytest.mark.parametrize("library,args,status,stdout,stderr", [
    # SHA-3 and BLAKE2s: a standard log line, status 1.
    ("libcrypto", ["hash", "-t", "-a", "sha3", "abc"], 1, "",
     LOG + r"libcrypto\.so\.3: undefined symbol EVP_\w+\n"),
    ("libcrypto", ["hash", "-a", "blake2s", "/dev/null"], 1, "",
     LOG + r"libcrypto\.so\.3: undefined symbol EVP_\w+\n"),
    # The header blocks hide a request's reason, but not a client that cannot load.
    ("libcurl", ["web", "headers", "http://127.0.0.1:1/"], 0,
     r"libcurl\.so\.4: undefined symbol curl_\w+\n", ""),
    ("libcurl", ["web", "tags", "http://127.0.0.1:1/"], 0,
     r"libcurl\.so\.4: undefined symbol curl_\w+\n", ""),
    ("libgit2", ["git", "head", "http://127.0.0.1:1/x"], 0,
     r"libgit2\.so\.1\.5: undefined symbol git_\w+\n", ""),
], ids=["sha3-text", "blake2s-file", "web-headers", "web-tags", "git-head"])
def test_a_library_without_its_functions_is_reported_once(tmp_path, scratch, library, args,
                                                          status, stdout, stderr):
    if library in _needed():
        pytest.skip(library + " is linked at start in this build")
    p = run(*args, env=stand_in(tmp_path, SONAMES[library]))
    assert p.returncode == status, (p.stdout, p.stderr)
    assert re.fullmatch(stdout, p.stdout.decode()), p.stdout
    assert re.fullmatch(stderr, p.stderr.decode()), p.stderr


def test_digests_from_the_program_itself_still_work(tmp_path):
    if "libcrypto" in _needed():
        pytest.skip("libcrypto is linked at start in this build")
    p = run("hash", "-t", "-a", "sha512", "abc", env=stand_in(tmp_path, SONAMES["libcrypto"]))
    assert p.stdout.decode() == f"SHA512 Hash: {hashlib.sha512(b'abc').hexdigest()}\n"
