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
    for word in ("EXIT STATUS", "ENVIRONMENT", "http_proxy", "SSL_CERT_FILE"):
        assert word in page


def complete_bash(*words):
    """The candidates the bash completion offers after `zoze WORDS`, the last word being typed."""
    script = (f"source {os.path.join(DOCS, 'zoze.bash')}\n"
              f"COMP_WORDS=(zoze {' '.join(words)}); COMP_CWORD={len(words)}\n"
              "_zoze; printf '%s\\n' \"${COMPREPLY[@]}\"\n")
    out = subprocess.run(["bash", "--norc", "-c", script], capture_output=True, timeout=60,
                         check=True).stdout.decode()
    return sorted(out.split())


@pytest.mark.parametrize("words, expected", [
    (["c"], ["c", "cmp", "comp", "compress"]),
    (["compress", "d"], ["d", "decode", "decompress"]),
    (["n", "w"], ["w", "wol"]),
    (["web", "head", "--"], ["--help"]),
])
def test_bash_completes_commands_aliases_and_options(words, expected):
    assert complete_bash(*words) == expected


def test_bash_completes_file_names_where_a_command_takes_a_file(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "notes.txt").write_text("x")
    assert complete_bash("hash", "no") == ["notes.txt"]
    assert complete_bash("web", "head", "no") == []
    assert "-a" in complete_bash("hash", "-")


def test_zsh_completion_is_valid_and_names_every_top_level_command():
    text = open(os.path.join(DOCS, "_zoze")).read()
    assert text.startswith("#compdef zoze\n")
    for aliases in commands_in_help():
        for alias in aliases:
            assert f"'{alias}:" in text
    if shutil.which("zsh"):
        subprocess.run(["zsh", "-n", os.path.join(DOCS, "_zoze")], check=True, timeout=60)
