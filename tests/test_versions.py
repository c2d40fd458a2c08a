"""versions against the release catalogue host, served in a network namespace through the proxy."""
import os
import platform

import pytest

from webnet import WebNet

HOST = os.environ.get("ZOZE_CATALOGUE_HOST", "catalogue.zoze.dev")
ARCH = {"x86_64": "amd64", "aarch64": "arm64", "i686": "386"}.get(platform.machine(),
                                                                   platform.machine())
UNKNOWN = "Unknown Application or N/A Version\n"
MIRROR = "dl.example.test"


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    if not WebNet.available():
        pytest.skip(WebNet.WHY_UNAVAILABLE)
    net = WebNet(tmp_path_factory.mktemp("catalogue"),
                 sites={HOST: {"https": True, "http": True}, MIRROR: {"https": True}}, proxy=True)
    net.route(HOST, "/lang/version.json?lang=go", body='{"go":"1.17.1","php":"8.0.10"}',
              headers=[["Content-Type", "application/json"]])
    net.route(HOST, "/lang/fetchrooturl.json?lang=go",
              body='{"download":"https://dl.example.test/go/go1.17.1","go":"x"}')
    net.route(HOST, "/lang/version.json?lang=nginx", body='{"nginx":"1.21.3"}')
    net.route(HOST, "/lang/version.json?lang=rust", body='{"rust":"1.55.0"}')
    net.route(HOST, "/lang/fetchrooturl.json?lang=rust", body='{"download":"https://r.test/rust"}')
    yield net
    net.close()


def versions(net, *args, proxy=True):
    result = net.run("versions", *args, env=net.env(proxy=proxy))
    assert result.returncode == 0 and result.stderr == b""
    return result.stdout.decode()


def test_version_and_download_url(net):
    net.clear_logs()
    assert versions(net, "go") == "1.17.1\n"
    assert [r["path"] for r in net.requests(HOST)] == ["/lang/version.json?lang=go"]
    assert [r["target"] for r in net.proxy_log()] == [f"{HOST}:443"]
    assert versions(net, "-u", "go", "windows", "amd64") == (
        "1.17.1\nhttps://dl.example.test/go/go1.17.1.windows-amd64.zip\n")
    assert versions(net, "-u", "go") == (
        f"1.17.1\nhttps://dl.example.test/go/go1.17.1.linux-{ARCH}.tar.gz\n")
    assert versions(net, "-u", "go", "", "arm64") == (
        "1.17.1\nhttps://dl.example.test/go/go1.17.1.linux-arm64.tar.gz\n")
    assert versions(net, "-u", "rust", "darwin", "x64") == (
        "1.55.0\nhttps://r.test/rust-x86_64--darwin-gnu.pkg\n")
    # A download root that cannot be had leaves the suffix alone.
    assert versions(net, "-u", "nginx", "windows") == "1.21.3\n.zip\n"


@pytest.mark.parametrize("answer", [
    dict(status=404, reason="Not Found", body="<html><body>404</body></html>"),
    dict(body="<!DOCTYPE html><html><head><title>Catalogue</title></head></html>"),
    dict(body='{"tinygo": 0.20}'),
    dict(body='{"tinygo": null}'),
    dict(body='["tinygo", "0.20"]'),
    dict(body='{"TinyGo": "0.20"}'),
    dict(body='{"tinygo": "0.20"'),
])
def test_answers_without_a_version(net, answer):
    net.route(HOST, "/lang/version.json?lang=tinygo", **answer)
    assert versions(net, "-u", "tinygo") == UNKNOWN


def test_a_redirect_to_plain_http_is_refused(net):
    net.route(HOST, "/lang/version.json?lang=tinygo", status=302, reason="Found",
              location=f"http://{HOST}/plain.json")
    net.route(HOST, "/plain.json", body='{"tinygo": "0.20"}')
    url = f"https://{HOST}/lang/version.json?lang=tinygo"
    assert versions(net, "tinygo") == (
        f'Get "{url}": redirect from https to http://{HOST}/plain.json refused\n' + UNKNOWN)


def test_a_huge_document_is_not_read_whole(net, tmp_path):
    huge = tmp_path / "huge.json"
    huge.write_text('{"php":"' + "9" * (4 << 20) + '"}')
    net.route(HOST, "/lang/version.json?lang=php", body_file=str(huge))
    lines = versions(net, "php").splitlines(keepends=True)
    assert len(lines) == 2 and lines[1] == UNKNOWN
    assert "larger than 1 MiB" in lines[0]


def test_an_unreachable_catalogue(net):
    # A proxy address where nothing listens: the catalogue cannot be reached.
    result = net.run("versions", "-u", "-d", "go",
                     env=net.env(https_proxy="http://proxy.test:9"))
    assert result.returncode == 0 and result.stderr == b""
    lines = result.stdout.decode().splitlines(keepends=True)
    assert len(lines) == 2 and lines[1] == UNKNOWN, lines


def test_download_into_the_working_directory(net, tmp_path):
    release = os.urandom(70000)
    (tmp_path / "served").write_bytes(release)
    net.route(MIRROR, "/go/go1.17.1.windows-amd64.zip", body_file=str(tmp_path / "served"))
    work = tmp_path / "work"
    work.mkdir()
    net.clear_logs()
    result = net.run("versions", "-u", "-d", "go", "windows", "amd64",
                     env=net.env(proxy=True), cwd=str(work))
    assert (result.returncode, result.stderr) == (0, b"")
    lines = result.stdout.decode().splitlines()
    assert lines[:3] == ["1.17.1", "https://dl.example.test/go/go1.17.1.windows-amd64.zip",
                         "Downloading go"]
    assert lines[3].startswith("Stream 100 / 100 ")
    assert lines[4:] == ["Downloaded to: go1.17.1.windows-amd64.zip"]
    assert (work / "go1.17.1.windows-amd64.zip").read_bytes() == release
    # The download root is asked for once per option.
    assert [r["path"] for r in net.requests(HOST)] == [
        "/lang/version.json?lang=go"] + ["/lang/fetchrooturl.json?lang=go"] * 2


@pytest.mark.parametrize("tool, url", [
    ("nginx", ".tar.gz"),  # no download root: the suffix alone cannot be fetched
    ("go", f"https://dl.example.test/go/go1.17.1.linux-{ARCH}.tar.gz"),  # 404 at the mirror
])
def test_a_failed_download_ends_with_status_1(net, tmp_path, tool, url):
    result = net.run("versions", "-d", tool, env=net.env(proxy=True), cwd=str(tmp_path))
    assert result.returncode == 1
    assert result.stdout.decode().splitlines()[1] == f"Downloading {tool}"
    assert result.stderr.decode().startswith(f"Error downloading {url}: ")
    assert result.stderr.decode().count("\n") == 1
