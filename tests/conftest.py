"""Shared fixtures for the end-to-end tests: the built binary and a scratch directory."""
import os
import subprocess

import pytest

ZOZE = os.environ.get("ZOZE_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "build", "zoze")


def run(*args, stdin=None, cwd=None, env=None, timeout=60):
    """Runs zoze with the arguments; returns the completed process with bytes output."""
    return subprocess.run([ZOZE, *args], input=stdin, cwd=cwd, env=env,
                          capture_output=True, timeout=timeout)


@pytest.fixture
def zoze():
    return run


@pytest.fixture
def scratch(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path
