"""The Debian package: built by scripts/package (shared libraries), checked with lintian,
installed into a scratch root and removed; and, where debootstrap can build one, installed on a
minimal Debian 12 root with apt and run there."""
import functools
import glob
import hashlib
import http.server
import os
import re
import shutil
import subprocess
import threading

import pytest

from conftest import ZOZE

BUILD = os.path.dirname(os.path.abspath(ZOZE))
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def sanitized_build():
    try:
        with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
            return "ZOZE_SANITIZE:BOOL=ON" in cache.read()
    except OSError:
        return False


# The package is its own build of the sources, the same in either suite: the sanitized suite
# leaves it to the ordinary one.
pytestmark = pytest.mark.skipif(
    os.geteuid() != 0 or not shutil.which("dpkg") or not shutil.which("cpack")
    or sanitized_build(),
    reason="needs root, dpkg and cpack; built once, by the ordinary suite")


def sh(*args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=1200, check=True, **kwargs)


@pytest.fixture(scope="module")
def deb(tmp_path_factory):
    """The package as scripts/package builds it, in a build directory of its own."""
    build = tmp_path_factory.mktemp("package") / "build"
    path = sh("bash", os.path.join(SOURCE, "scripts/package"), str(build)).stdout.decode()
    debs = glob.glob(str(build / "zoze_*.deb"))
    assert debs == [path.strip()]
    return debs[0]


def relations(deb, field):
    text = sh("dpkg-deb", "--field", deb, field).stdout.decode()
    return {re.sub(r"\s*\(.*\)", "", item).strip() for item in text.split(",") if item.strip()}


def library_names(binary):
    """Every shared object name ("libcurl.so.4") that the binary's bytes hold."""
    with open(binary, "rb") as f:
        found = re.findall(rb"lib[\w+-]+\.so(?:\.[0-9]+)*", f.read())
    return {name.decode() for name in found}


def test_lintian_finds_no_error_and_no_warning(deb):
    result = subprocess.run(["lintian", "-I", "-E", "--pedantic", deb], capture_output=True,
                            timeout=600)
    tags = result.stdout.decode()
    assert not re.findall(r"^[EW]: .*$", tags, re.M), tags
    assert result.returncode == 0, tags + result.stderr.decode()


def test_binary_is_hardened_links_shared_and_declares_what_it_opens(deb, tmp_path):
    sh("dpkg-deb", "--extract", deb, str(tmp_path))
    binary = str(tmp_path / "usr/bin/zoze")
    dynamic = sh("readelf", "-d", "-W", binary).stdout.decode()
    assert re.search(r"\(FLAGS\).*\bBIND_NOW\b", dynamic), dynamic
    # The codecs are Debian's shared libraries, not copies of their own.
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.*?)\]", dynamic))
    for library in ("libzstd.so.1", "libz.so.1", "libgmp.so.10", "libstdc++.so.6"):
        assert library in needed, needed
    sections = sh("readelf", "-S", "-W", binary).stdout.decode()
    assert ".comment" not in sections

    # Every library the program opens by name is a versioned SONAME whose package the .deb
    # declares, in Depends or Recommends; none is the unversioned development link. A name may
    # lie in the binary right after other text, with no NUL between them.
    opened = library_names(binary) - needed
    assert {"libcurl.so.4", "libgit2.so.1.5", "libzip.so.4", "libisal.so.2",
            "libidn2.so.0"} <= opened, opened
    assert not [name for name in opened if name.endswith(".so")], opened
    declared = relations(deb, "Depends") | relations(deb, "Recommends")
    for soname in opened:
        owner = sh("sh", "-c", f"dpkg-query -S '*/{soname}' | head -1").stdout.decode()
        assert owner.split(":")[0] in declared, (soname, owner, declared)
    assert {"libcurl4", "libzip4"} <= relations(deb, "Depends")


def test_package_installs_runs_shows_its_page_and_removes_cleanly(deb, tmp_path):
    files = sh("dpkg-deb", "--contents", deb).stdout.decode()
    for path in ("./usr/bin/zoze", "./usr/share/man/man1/zoze.1.gz",
                 "./usr/share/doc/zoze/copyright", "./usr/share/doc/zoze/changelog.gz",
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
        page = sh("man", "-l", "-P", "cat", str(root / "usr/share/man/man1/zoze.1.gz")).stdout
        page = re.sub(rb".\x08", b"", page)
        assert b"COMMANDS" in page and b"zoze compress" in page

    sh(*dpkg, "--purge", "zoze")
    assert not installed.exists()
    assert not (root / "usr/share/man/man1/zoze.1.gz").exists()
    assert not (root / "usr/share/bash-completion/completions/zoze").exists()


def debian_mirror():
    """The Debian archive this machine's apt uses."""
    for path in glob.glob("/etc/apt/sources.list.d/*.sources") + ["/etc/apt/sources.list"]:
        try:
            text = open(path).read()
        except OSError:
            continue
        for uri in re.findall(r"(?:URIs:|^deb)\s+(\S+/debian)\s*$", text, re.M):
            return uri
    return "http://deb.debian.org/debian"


# Run inside the minimal root, in /work: each command whose libraries the package declares.
IN_ROOT = r"""
set -e
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
cd /work
for a in gzip zlib zstd brotli snappy s2; do zoze c c -a $a data packed; done
zoze c c -a zip data packed
for f in packed.gz packed.zlib packed.zstd packed.br packed.sn packed.s2; do
  zoze c d $f out.$f >/dev/null; cmp data out.$f
done
zoze h -t -s -a sha3 hello > sha3.txt
zoze h -s -a blake2s data > blake2s.txt
zoze m style.css style.min.css
zoze g c file:///work/repo.git clone > /dev/null
zoze n d http://127.0.0.1:$PORT/payload.bin > download.txt
for soname in $SONAMES; do
  ldconfig -p | grep -q "^[[:space:]]*$soname " || { echo "missing $soname"; exit 1; }
done
"""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def test_installs_on_a_minimal_debian_root_and_its_commands_work_there(deb, tmp_path):
    """apt installs the package with what it declares on a debootstrap minbase root; the
    commands run there against local files, a local git repository and a loopback server."""
    if not shutil.which("debootstrap") or not shutil.which("unshare"):
        pytest.skip("debootstrap is not installed")
    root = tmp_path / "root"
    bootstrap = subprocess.run(["debootstrap", "--variant=minbase", "bookworm", str(root),
                                debian_mirror()], capture_output=True, timeout=900)
    if bootstrap.returncode != 0:
        pytest.skip("debootstrap could not build a root: " + bootstrap.stdout.decode()[-300:])
    shutil.copy(deb, root / "tmp/zoze.deb")
    work = root / "work"
    work.mkdir()
    data = "".join(f"{i}\n" for i in range(20000)).encode()
    (work / "data").write_bytes(data)
    (work / "style.css").write_text("a  {  color : red ; }\n")
    sh("git", "init", "-q", "--bare", str(work / "repo.git"))
    seed = tmp_path / "seed"
    sh("git", "init", "-q", str(seed))
    (seed / "README").write_text("hello\n")
    sh("git", "-C", str(seed), "add", "README")
    sh("git", "-C", str(seed), "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "one")
    sh("git", "-C", str(seed), "push", "-q", str(work / "repo.git"), "HEAD:refs/heads/main")
    sh("git", "--git-dir", str(work / "repo.git"), "symbolic-ref", "HEAD", "refs/heads/main")
    served = tmp_path / "served"
    served.mkdir()
    (served / "payload.bin").write_bytes(data)
    handler = functools.partial(QuietHandler, directory=str(served))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    deb_binary = tmp_path / "unpacked"
    sh("dpkg-deb", "--extract", deb, str(deb_binary))
    sonames = sorted(library_names(deb_binary / "usr/bin/zoze"))

    # apt inside the root reaches the archive as debootstrap did (a proxy in the environment
    # too); the program's own commands run without one, against loopback.
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root", "LANG": "C.UTF-8",
           "DEBIAN_FRONTEND": "noninteractive", "PORT": str(server.server_address[1]),
           "SONAMES": " ".join(sonames)}
    env.update({k: v for k, v in os.environ.items() if k.lower().endswith("_proxy")})
    try:
        inside = (f"mount -t proc proc {root}/proc && chroot {root} sh -c "
                  "'apt-get update -q && apt-get install -y -q /tmp/zoze.deb' && "
                  f"chroot {root} sh -c \"$0\"")
        result = subprocess.run(["unshare", "--mount", "--fork", "sh", "-c", inside, IN_ROOT],
                                capture_output=True, timeout=900, env=env)
    finally:
        server.shutdown()
    assert result.returncode == 0, result.stdout.decode()[-3000:] + result.stderr.decode()[-3000:]
    assert (work / "sha3.txt").read_text().strip() == hashlib.sha3_256(b"hello").hexdigest()
    assert (work / "blake2s.txt").read_text().strip() == hashlib.blake2s(data).hexdigest()
    assert (work / "packed.zip").exists()
    assert (work / "style.min.css").read_text().strip() == "a{color:red}"
    assert (work / "clone/README").read_text() == "hello\n"
    assert (work / "download.txt").read_text().endswith("\nDownloaded to: payload.bin\n")
    assert (work / "payload.bin").read_bytes() == data
