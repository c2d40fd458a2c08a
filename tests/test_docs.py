"""The manual page and shell completions written from the command tree at build time."""
import os
import re
import shutil
import subprocess

import pytest

from conftest import ZOZE, run

DOCS = os.path.join(os.path.dirname(os.path.abspath(ZOZE)), "docs")


def commands_in_help(*path):
    """The alias lists under "Commands:" in the help of `zoze PATH --help`."""
    text = run(*path, "--help").stderr.decode()
    section = text.split("Commands:", 1)[1].split("Run '", 1)[0]
    rows = [line.strip() for line in section.splitlines() if line.strip()]
    return [re.split(r"\s{2,}", row)[0].split(", ") for row in rows]


def command_paths():
    """Every command as the first aliases of its levels, walked through the help texts."""
    paths = []
    for aliases in commands_in_help():
        paths.append([aliases[0]])
        help_text = run(aliases[0], "--help").stderr.decode()
        if "Commands:" in help_text:
            for sub in commands_in_help(aliases[0]):
                paths.append([aliases[0], sub[0]])
    return paths


def test_man_page_shows_every_command_with_options_and_environment():
    if not shutil.which("man"):
        pytest.skip("man is not installed")
    page = subprocess.run(["man", "-l", "-P", "cat", os.path.join(DOCS, "zoze.1")],
                          capture_output=True, env={**os.environ, "MANWIDTH": "100"},
                          timeout=60, check=True).stdout.decode()
    page = re.sub(r".\x08", "", page)
    paths = command_paths()
    assert len(paths) > 20
    for path in paths:
        assert "zoze " + " ".join(path) in page, path
    # Aliases, an option with its default, arguments, and the sections the tree does not give.
    assert "Aliases: c, comp, cmp, compress." in page
    assert "-a, --algo value" in page or "-a value" in page
    assert "SRC" in page and "URL" in page
    for word in ("EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO", "http_proxy",
                 "SSL_CERT_FILE", "zoze c d -v FILE.gz OUT"):
        assert word in page
    # Every keyword value, from the command tree.
    values = " ".join(line.strip() for line in page.split("Values:")[1:])
    for expected in ("bench", "cpuid", "blake2b", "sha3512", "zstd", "snappy", "tmux, vim",
                     "golang", "tinygo", "freebsd", "s390x"):
        assert expected in values, expected


def test_man_page_lints_clean_and_apropos_finds_it_by_what_it_does(tmp_path):
    for tool in ("mandoc", "mandb", "apropos"):
        if not shutil.which(tool):
            pytest.skip(f"{tool} is not installed")
    lint = subprocess.run(["mandoc", "-T", "lint", os.path.join(DOCS, "zoze.1")],
                          capture_output=True, timeout=60)
    assert lint.stdout + lint.stderr == b""
    assert lint.returncode == 0
    # A manual tree of its own with the page as the package installs it, and its index.
    (tmp_path / "man1").mkdir()
    with open(os.path.join(DOCS, "zoze.1.gz"), "rb") as page:
        (tmp_path / "man1/zoze.1.gz").write_bytes(page.read())
    subprocess.run(["mandb", "-q", "-u", "-c", str(tmp_path)], capture_output=True, timeout=60,
                   check=True)
    for command in (["apropos", "-M", str(tmp_path), "compress"],
                    ["man", "-k", "-M", str(tmp_path), "minify"]):
        found = subprocess.run(command, capture_output=True, timeout=60).stdout.decode()
        assert found.startswith("zoze (1)"), (command, found)


# zsh's completion functions, reduced to printing what they are handed.
ZSH_STUBS = r"""
_describe() { local arr=$4 e; for e in "${(@P)arr}"; do print -r -- "${e%%:*}"; done }
compadd() { [[ $1 == -a ]] && print -rl -- "${(@P)2}" }
_files() { print -r -- FILES }
"""


def complete(shell, words, cwd):
    """What the completion offers after `zoze WORDS`, the last word being the one typed: the
    candidates that start with it, or ["FILES"] where file names are offered (the directory
    holds one file, notes.txt)."""
    if shell == "bash":
        script = ("[ -f /usr/share/bash-completion/bash_completion ] && "
                  ". /usr/share/bash-completion/bash_completion\n"
                  f". {os.path.join(DOCS, 'zoze.bash')}\n"
                  'COMP_WORDS=(zoze "$@"); COMP_CWORD=$#\n'
                  'COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}\n'
                  "_zoze; printf '%s\\n' \"${COMPREPLY[@]}\"\n")
        argv = ["bash", "--norc", "-c", script, "zoze", *words]
    else:
        script = (ZSH_STUBS + f'eval "_zoze() {{ $(< {os.path.join(DOCS, "_zoze")}) }}"\n'
                  'words=(zoze "$@"); CURRENT=$(( $# + 1 ))\n_zoze\n')
        argv = ["zsh", "-f", "-c", script, "zoze", *words]
    out = subprocess.run(argv, capture_output=True, timeout=60, check=True,
                         cwd=cwd).stdout.decode().split()
    if out in (["notes.txt"], ["FILES"]):
        return ["FILES"]
    # zsh matches the typed prefix itself, after the completion function.
    return sorted(w for w in out if w.startswith(words[-1]))


HW_TYPES = ["bat", "battery", "bench", "bios", "cpu", "cpuid", "dbg", "debug", "firmware", "fw",
            "fwd", "ram", "slots", "sys", "system"]
ALGORITHMS = ["br", "brotli", "gz", "gzip", "pkzip", "s2", "sn", "snappy", "snappy2", "snp", "tgz",
              "zip", "zl", "zlib", "zst", "zstandard", "zstd"]


@pytest.mark.parametrize("words, expected", [
    # Keyword arguments, and never --help in their place.
    (["hw", ""], HW_TYPES),
    (["p", ""], ["tmux", "vim"]),
    (["i", ""], ["go", "golang", "zoze"]),
    (["versions", "-u", "go", "l"], ["linux"]),
    # Nothing at URL and seed slots, nor at a number.
    (["n", "d", ""], []),
    (["g", "h", ""], []),
    (["w", "p", ""], []),
    (["a", "t", "-n", ""], []),
    (["c", "c", "-l", ""], []),
    # The option values whose choices are known.
    (["c", "c", "-a", ""], ALGORITHMS),
    (["c", "d", "-a", "z"], ["zip", "zl", "zlib", "zst", "zstandard", "zstd"]),
    (["hash", "-a", "sha3"], ["sha3", "sha3256", "sha3384", "sha3512"]),
    # Files where files go, after the options and between the arguments.
    (["hash", "-t", "-a", "md5", ""], ["FILES"]),
    (["g", "c", "https://example.test/r.git", ""], ["FILES"]),
    (["m", "no"], ["FILES"]),
    # Options only where the parser takes them: before the first argument and before "--";
    # --help only as a command's first word.
    (["c", "c", "-"], ["--help", "-a", "-i", "-l", "-o", "-v"]),
    (["c", "c", "-v", "-"], ["-a", "-i", "-l", "-o", "-v"]),
    (["c", "c", "notes.txt", "-"], []),
    (["h", "--", "-"], []),
    (["web", "head", "--"], ["--help"]),
    # Commands by their aliases.
    (["c", ""], ["c", "compress", "d", "decode", "decompress", "encode"]),
    (["n", "w"], ["w", "wol"]),
])
@pytest.mark.parametrize("shell", ["bash", "zsh"])
def test_completion_completes_as_the_parser_reads_the_words(shell, words, expected, tmp_path):
    if not shutil.which(shell):
        pytest.skip(f"{shell} is not installed")
    (tmp_path / "notes.txt").write_text("x")
    got = complete(shell, words, tmp_path)
    if expected == [] and shell == "zsh" and words[-1] == "-":
        # zsh's file completion matches by itself; the stub cannot say what it would find.
        assert got in ([], ["FILES"]), got
    else:
        assert got == expected


def test_zsh_completion_is_valid_and_names_every_top_level_command():
    text = open(os.path.join(DOCS, "_zoze")).read()
    assert text.startswith("#compdef zoze\n")
    for aliases in commands_in_help():
        for alias in aliases:
            assert f"'{alias}:" in text
    if shutil.which("zsh"):
        subprocess.run(["zsh", "-n", os.path.join(DOCS, "_zoze")], check=True, timeout=60)
