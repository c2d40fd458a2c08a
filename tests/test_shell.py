"""The command shell: root help, version banner, diagnostics, dispatch and usage errors."""
import hashlib
import os
import pwd
import re
import subprocess

from conftest import ZOZE, run


def banner_lines(text):
    return text.split("\n")


def test_root_help_with_banner_and_commands():
    p = run()
    assert p.returncode == 0
    assert p.stdout == b""
    err = p.stderr.decode()
    digest = hashlib.sha256(open(os.path.realpath(ZOZE), "rb").read()).hexdigest()
    lines = err.split("\n")
    assert lines[0] == ""
    assert lines[1] == "Usage: zoze [-u] [-d] COMMAND [arg...]"
    assert lines[2] == ""
    assert re.fullmatch(r"raruvive v\d+(\.\d+)*", lines[3])
    assert re.fullmatch(r" Build: \d{4}-\d\d-\d\dT\d\d:\d\d", lines[4])
    assert re.fullmatch(r" GIT: [0-9a-f]{40}", lines[5])
    assert lines[6] == " SHA256: " + digest
    assert lines[7].startswith(" ") and len(lines[7]) > 1
    pad = " " * 27
    assert lines[8:] == [
        pad,
        "Options:" + " " * 19,
        "  -v                       Show the version and exit",
        "  -u                       Update Kelo Tools",
        "  -d                       Debug Information",
        pad,
        "Commands:" + " " * 18,
        "  c, comp, cmp, compress   Compress data",
        "  a, auth                  Authentication",
        "  m, min, minify           Minify Files",
        "  hw, hardware             Hardware Info",
        "  w, web                   Web Tools",
        "  n, net, network          Network Tools",
        "  f, file                  File information",
        "  h, hash                  Hash Files or Strings",
        "  v, ver, versions         Current Versions & Downloads",
        "  p, prof, profile         Install Kelo Profiles",
        "  i, inst, install         Install Supported Tools",
        "  g, git                   Git Client",
        pad,
        "Run 'zoze COMMAND --help' for more information on a command.",
        "",
    ]


def test_version_prints_banner_on_stderr():
    p = run("-v")
    assert p.returncode == 0 and p.stdout == b""
    lines = p.stderr.decode().split("\n")
    assert len(lines) == 6 and lines[5] == ""
    assert lines[0].startswith("raruvive v")
    digest = hashlib.sha256(open(os.path.realpath(ZOZE), "rb").read()).hexdigest()
    assert lines[3] == " SHA256: " + digest
    # Only the first word at the root asks for the version.
    assert run("-d", "-v").returncode == 2


def test_diagnostics_report():
    p = run("-d")
    assert p.returncode == 0 and p.stderr == b""
    uid, gid = os.getuid(), os.getgid()
    acct = pwd.getpwuid(uid)
    arch = {"x86_64": "amd64", "aarch64": "arm64", "i686": "386"}.get(os.uname().machine,
                                                                      os.uname().machine)
    full = acct.pw_gecos.split(",")[0]
    assert p.stdout.decode() == (
        f"OS [ linux ] | Arch [ {arch} ]\n"
        f"Username [ {acct.pw_name} / {full} ]\n"
        f"UID [ {uid} / {acct.pw_uid} ]\n"
        f"GID [ {gid} / {acct.pw_gid} ]\n"
        f"Home [ {acct.pw_dir} ]\n"
        f"Effective Priv (U/G) [ {os.geteuid()} / {os.getegid()} ]\n"
        f"Exec [ {os.path.realpath(ZOZE)} ]\n")


def test_update_is_reported_unavailable():
    p = run("-u")
    assert p.returncode == 0
    assert p.stdout.decode().startswith("Downloading https://")
    assert p.stdout.decode().rstrip().endswith("zoze_linux_" + run("-d").stdout.decode()
                                                .split("Arch [ ")[1].split(" ]")[0])
    assert b"not available" in p.stderr


def test_group_without_subcommand_prints_short_help_status_2():
    p = run("compress")
    assert p.returncode == 2 and p.stdout == b""
    assert p.stderr.decode() == (
        "\nUsage: zoze c COMMAND [arg...]\n\n"
        "Compress data\n"
        "                          \n"
        "Commands:                 \n"
        "  c, compress, encode     Compress\n"
        "  d, decompress, decode   Decompress\n"
        "                          \n"
        "Run 'zoze c COMMAND --help' for more information on a command.\n")


def test_usage_errors():
    cases = [
        (["foo"], "Usage: zoze [-u] [-d] COMMAND [arg...]"),
        (["compress", "-v"], "Usage: zoze c COMMAND [arg...]"),
        (["compress", "compress", "file", "-v"], "Usage: zoze c c [-a] [-l] [-v] [-i] [-o] [-v] [SRC] [NEW]"),
        (["hash"], "Usage: zoze h [-t] [-a] [-s] FILE"),
        (["network", "wol", "1.2.3.4"], "Usage: zoze n w IP MAC"),
        (["network", "check", "extra"], "Usage: zoze n c"),
    ]
    for args, usage in cases:
        p = run(*args)
        assert p.returncode == 2, args
        err = p.stderr.decode()
        assert err.startswith("Error: incorrect usage\n\n" + usage + "\n\n"), (args, err)
        assert p.stdout == b""


def test_int_conversion_error():
    p = run("file", "header", "-f", "abc", "x")
    assert p.returncode == 2
    assert p.stderr.decode().startswith(
        'Error: strconv.ParseInt: parsing "abc": invalid syntax\n\nUsage: zoze f h [-f] [-b] FILE\n')


def test_leaf_long_help():
    p = run("cmp", "encode", "--help")
    assert p.returncode == 0
    assert p.stderr.decode() == (
        "\nUsage: zoze c c [-a] [-l] [-v] [-i] [-o] [-v] [SRC] [NEW]\n\n"
        "Compress\n"
        "               \n"
        "Arguments:     \n"
        "  SRC          Original File\n"
        "  NEW          Compressed File\n"
        "               \n"
        "Options:       \n"
        '  -a           Compression Algorithm: (s2, snappy, gzip, zip, zstd, zlib, brotli) (default "gz")\n'
        "  -l           Compression Level: (1-11) (brotli, gzip, zlib, zstd) (default 5)\n"
        "  -i           Use stdin\n"
        "  -o           Use stdout\n"
        "  -v           Verbose output\n")
    hashhelp = run("hash", "-h").stderr.decode()
    assert "\nAlgorithms: sha1, sha2, sha512, sha3, sha3384, sha3512, blake2s, blake2b, md5\n" in hashhelp


def test_every_command_has_help():
    tree = {
        "compress": ["compress", "decompress"], "auth": ["totp", "htop"], "minify": [],
        "hardware": [], "web": ["headers", "protocol", "size", "tags"],
        "network": ["check", "leases", "download", "wol", "ntp"], "file": ["identify", "header"],
        "hash": [], "versions": [], "profile": [], "install": [], "git": ["clone", "head", "log"],
    }
    for top, subs in tree.items():
        p = run(top, "--help")
        assert p.returncode == 0 and p.stderr.startswith(b"\nUsage: zoze "), top
        for sub in subs:
            p = run(top, sub, "--help")
            assert p.returncode == 0 and p.stderr.startswith(b"\nUsage: zoze "), (top, sub)
    versions = run("versions", "--help").stderr.decode()
    assert '  OS           Operating System Options: Default current, windows, linux, darwin, freebsd (default "current")\n' in versions
    assert "\nAvailable Options: go, tinygo, rust, php, nginx\n" in versions
    assert "  l, log       Log\n" in run("git", "-h").stderr.decode()


def test_root_option_before_subcommand_does_not_run_root_action(scratch):
    p = run("-d", "hash", "-t", "-s", "abc")
    assert p.returncode == 0
    assert p.stdout == hashlib.sha256(b"abc").hexdigest().encode() + b"\n"


def test_aliases_select_the_same_leaf():
    for words in (["h", "-t", "-s", "x"], ["hash", "-ts", "x"]):
        assert run(*words).stdout == hashlib.sha256(b"x").hexdigest().encode() + b"\n"


def _with_stdout(target, *args):
    """Runs zoze with standard output sent to TARGET ("/dev/full") or closed (None)."""
    redirect = ">&-" if target is None else f">{target}"
    return subprocess.run(["sh", "-c", f'"$0" "$@" {redirect}', ZOZE, *args],
                          capture_output=True, timeout=60)


def test_lost_standard_output_is_an_error():
    cases = [
        ("/dev/full", ("hash", "-t", "-s", "abc"), "no space left on device"),
        ("/dev/full", ("-d",), "no space left on device"),
        ("/dev/full", ("hardware", "nope"), "no space left on device"),
        (None, ("-d",), "bad file descriptor"),
        (None, ("hash", "-t", "abc"), "bad file descriptor"),
    ]
    for target, args, reason in cases:
        result = _with_stdout(target, *args)
        assert (result.returncode, result.stderr.decode()) == (
            1, f"zoze: write error: {reason}\n"), (target, args)
    # Nothing printed on standard output, nothing lost: the help goes to standard error.
    result = _with_stdout("/dev/full")
    assert result.returncode == 0 and b"Usage" in result.stderr
