"""network download: local HTTP and HTTPS sites in a network namespace (tests/webnet.py)."""
import fcntl
import os
import re
import select
import signal
import subprocess
import sys
import termios
import time

import pytest

from webnet import WebNet

SITE = "files.site.test"
DOWN = "down.site.test"
PAYLOAD = bytes(range(256)) * 4000  # 1 MB


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    if not WebNet.available():
        pytest.skip(WebNet.WHY_UNAVAILABLE)
    net = WebNet(tmp_path_factory.mktemp("download"),
                 sites={SITE: {"http": True, "https": True}, DOWN: {}}, proxy=True)
    yield net
    net.close()


@pytest.fixture
def site(net, scratch):
    net.clear_logs()
    return net


def served(net, name, data):
    """A file for the sites to serve (routes hold text; binary bodies come from files)."""
    path = os.path.join(net.directory, "body-" + name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def download(net, url, **kw):
    return net.run("network", "download", url, **kw)


def stdout_lines(result):
    return result.stdout.decode().splitlines()


def requests(net, path):
    return [(r["method"], dict((k.lower(), v) for k, v in r["headers"]))
            for r in net.requests(SITE) if r["path"] == path]


def test_known_size_head_then_get_and_the_bar_s_final_state(site, scratch):
    site.route(SITE, "/files/tool.tar.gz", body_file=served(site, "payload", PAYLOAD))
    result = download(site, f"http://{SITE}/files/tool.tar.gz")
    assert result.returncode == 0, result.stderr
    assert result.stderr == b""
    lines = stdout_lines(result)
    # Without a terminal the bar shows only its final state, then the report.
    assert len(lines) == 2
    assert re.fullmatch(r"Stream 100 / 100 \[=+\] 100% 1\.0 MB / 1\.0 MB, \S+ \S+/s", lines[0])
    assert lines[1] == "Downloaded to: tool.tar.gz"
    assert (scratch / "tool.tar.gz").read_bytes() == PAYLOAD
    assert oct((scratch / "tool.tar.gz").stat().st_mode & 0o777) == oct(0o644 & ~current_umask())
    sent = requests(site, "/files/tool.tar.gz")
    assert [method for method, _ in sent] == ["HEAD", "GET"]
    for _, headers in sent:
        assert headers["user-agent"] == "zoze-download"
        assert "range" not in headers
    assert sent[1][1]["accept-encoding"] == "identity"

    # A second run finds the complete file and reads no body.
    site.clear_logs()
    again = download(site, f"http://{SITE}/files/tool.tar.gz")
    assert again.returncode == 0, again.stderr
    assert stdout_lines(again)[-1] == "Downloaded to: tool.tar.gz"
    assert [m for m, _ in requests(site, "/files/tool.tar.gz")] == ["HEAD"]
    # Nothing moved in this run: no rate.
    assert re.fullmatch(r"Stream 100 / 100 \[=+\] 100% 1\.0 MB / 1\.0 MB", stdout_lines(again)[0])


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


# Runs a command and prints how many write calls it made (the kernel's count in /proc/PID/io,
# read while the finished process is still unreaped) and its exit status.
COUNT_WRITES = r"""
import os, subprocess, sys
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT)
with open(f"/proc/{p.pid}/io") as f:
    fields = dict(line.split(": ") for line in f.read().splitlines())
print(fields["syscw"], p.wait())
"""


def test_the_body_is_written_in_large_blocks(site, scratch):
    big = PAYLOAD * 8  # 8 MB
    site.route(SITE, "/big.bin", body_file=served(site, "big", big))
    result = site.exec([sys.executable, "-c", COUNT_WRITES, site.zoze, "network", "download",
                        f"http://{SITE}/big.bin"], cwd=str(scratch))
    writes, status = result.stdout.split()
    assert int(status) == 0
    assert (scratch / "big.bin").read_bytes() == big
    # Far fewer than one write per 4 KiB chunk (2,000) or per 16 KiB piece of libcurl's (500).
    assert int(writes) < len(big) // 32768, writes


def test_unknown_size(site, scratch):
    site.route(SITE, "/stream.bin", body_file=served(site, "payload", PAYLOAD), length=False)
    result = download(site, f"http://{SITE}/stream.bin")
    assert result.returncode == 0, result.stderr
    lines = stdout_lines(result)
    assert lines[0].startswith("Stream 100 / 100 [")
    assert " 1.0 MB, " in lines[0]  # no expected size to show
    assert lines[1] == "Downloaded to: stream.bin"
    assert (scratch / "stream.bin").read_bytes() == PAYLOAD

    # The remote size is unknown (0), so the file on disk counts as larger.
    again = download(site, f"http://{SITE}/stream.bin")
    assert again.returncode == 1
    assert again.stderr.decode() == (
        f"Error downloading http://{SITE}/stream.bin: "
        f"Existing file ({len(PAYLOAD)} bytes) is larger than remote (0 bytes)\n")
    assert (scratch / "stream.bin").read_bytes() == PAYLOAD


def keeps_attributes(directory):
    """Whether the file system of `directory` keeps user extended attributes, where zoze keeps a
    part's validator (tmpfs before Linux 6.6 keeps none): without them no part is resumed."""
    probe = directory / "attribute-probe"
    probe.write_bytes(b"")
    try:
        os.setxattr(probe, "user.probe", b"1")
        return True
    except OSError:
        return False
    finally:
        probe.unlink()


NEW_VERSION = bytes(reversed(PAYLOAD))  # as long as PAYLOAD: the size alone cannot tell them apart
VALIDATORS = {
    "etag": ("ETag", '"v1"', '"v2"'),
    "last-modified": ("Last-Modified", "Sat, 02 Jan 2027 10:00:00 GMT",
                      "Sat, 02 Jan 2027 11:00:00 GMT"),
    "weak etag": ("ETag", 'W/"v1"', 'W/"v2"'),
    "none": None,
}


@pytest.mark.parametrize("kind", VALIDATORS)
def test_a_part_is_resumed_only_when_the_server_proves_it_unchanged(site, scratch, kind):
    url = f"http://{SITE}/big.iso"
    validator = VALIDATORS[kind]

    def serve(data, version, **kw):
        headers = [[validator[0], validator[version]]] if validator else []
        site.route(SITE, "/big.iso", body_file=served(site, f"v{version}", data), ranges=True,
                   headers=headers, **kw)
        site.clear_logs()

    def get_headers():
        return [h for m, h in requests(site, "/big.iso") if m == "GET"][0]

    serve(PAYLOAD, 1, cut=300000)
    result = download(site, url)
    assert result.returncode == 1
    err = result.stderr.decode()
    assert err.startswith(f"Error downloading {url}: Get \"{url}\": "), err
    assert err.endswith("\n") and err.count("\n") == 1
    assert (scratch / "big.iso").stat().st_size == 300000
    resumable = kind in ("etag", "last-modified") and keeps_attributes(scratch)

    # Unchanged on the server: the rest is fetched, if the part kept a strong validator.
    serve(PAYLOAD, 1)
    result = download(site, url)
    assert result.returncode == 0, result.stderr
    assert stdout_lines(result)[-1] == "Downloaded to: big.iso"
    assert (scratch / "big.iso").read_bytes() == PAYLOAD
    sent = get_headers()
    assert sent.get("range") == ("bytes=300000-" if resumable else None)
    assert sent.get("if-range") == (validator[1] if resumable else None)
    # The complete file keeps no validator.
    if resumable:
        assert "user.zoze.validator" not in os.listxattr(scratch / "big.iso")

    # Replaced on the server between two runs: the new version, never a splice of both.
    os.truncate(scratch / "big.iso", 300000)
    if resumable:
        os.setxattr(scratch / "big.iso", "user.zoze.validator", validator[1].encode())
    serve(NEW_VERSION, 2)
    result = download(site, url)
    assert result.returncode == 0, result.stderr
    assert (scratch / "big.iso").read_bytes() == NEW_VERSION
    assert "range" not in get_headers()

    # A server whose HEAD names no version: If-Range lets it decide, and it sends the whole file.
    if resumable:
        os.truncate(scratch / "big.iso", 300000)
        os.setxattr(scratch / "big.iso", "user.zoze.validator", validator[1].encode())
        site.route(SITE, "/big.iso", body_file=served(site, "v2", NEW_VERSION), ranges=True,
                   headers=[[validator[0], validator[2]]], head_headers=[])
        site.clear_logs()
        result = download(site, url)
        assert result.returncode == 0, result.stderr
        assert get_headers()["if-range"] == validator[1]
        assert (scratch / "big.iso").read_bytes() == NEW_VERSION


def test_a_server_that_ignores_the_range_rewrites_the_file(site, scratch):
    (scratch / "whole.bin").write_bytes(b"stale" * 1000)
    attributes = keeps_attributes(scratch)
    if attributes:
        os.setxattr(scratch / "whole.bin", "user.zoze.validator", b'"v1"')
    # The HEAD promises ranges of this version, the GET sends the whole file anyway.
    site.route(SITE, "/whole.bin", body_file=served(site, "payload", PAYLOAD),
               headers=[["Accept-Ranges", "bytes"], ["ETag", '"v1"']])
    result = download(site, f"http://{SITE}/whole.bin")
    assert result.returncode == 0, result.stderr
    get = [h for m, h in requests(site, "/whole.bin") if m == "GET"]
    assert get[0].get("range") == ("bytes=5000-" if attributes else None)
    assert (scratch / "whole.bin").read_bytes() == PAYLOAD

    # Without ranges a shorter file is written from its start.
    (scratch / "plain.bin").write_bytes(b"x" * 10)
    site.route(SITE, "/plain.bin", body_file=served(site, "payload", PAYLOAD))
    result = download(site, f"http://{SITE}/plain.bin")
    assert result.returncode == 0, result.stderr
    assert (scratch / "plain.bin").read_bytes() == PAYLOAD


def test_script_url_with_f_query_and_redirects(site, scratch):
    site.route(SITE, "/download.php?f=tool.tar.gz", body_file=served(site, "part", PAYLOAD[:5000]))
    result = download(site, f"http://{SITE}/download.php?f=tool.tar.gz")
    assert result.returncode == 0, result.stderr
    assert stdout_lines(result)[-1] == "Downloaded to: tool.tar.gz"
    assert sorted(os.listdir(scratch)) == ["tool.tar.gz"]
    assert (scratch / "tool.tar.gz").read_bytes() == PAYLOAD[:5000]

    # Redirects are followed; the file keeps the name of the URL asked for.
    site.redirect_chain(SITE, 3, "/files/v1.2/tool.zip")
    site.route(SITE, "/files/v1.2/tool.zip", body="zip data")
    result = download(site, f"http://{SITE}/r1")
    assert result.returncode == 0, result.stderr
    assert stdout_lines(result)[-1] == "Downloaded to: r1"
    assert (scratch / "r1").read_bytes() == b"zip data"


def test_a_download_begun_over_https_is_never_redirected_to_http(site, scratch):
    site.route(SITE, "/secure/tool.bin", status=301, reason="Moved Permanently", scheme="https",
               location=f"http://{SITE}/plain/tool.bin")
    site.route(SITE, "/plain/tool.bin", body="plain")
    url = f"https://{SITE}/secure/tool.bin"
    result = download(site, url)
    assert result.returncode == 1
    assert result.stderr.decode() == (f'Error downloading {url}: Head "{url}": redirect from '
                                       f'https to http://{SITE}/plain/tool.bin refused\n')
    assert os.listdir(scratch) == []
    assert [r["scheme"] for r in site.requests(SITE)] == ["https"]


@pytest.mark.parametrize("disposition,name", [
    ('attachment; filename="../../escape.txt"', "escape.txt"),
    ('attachment; filename="/etc/cron.d/job"', "job"),
    ("attachment; filename*=UTF-8''caf%C3%A9%0A.txt", "café.txt"),
    ('attachment; filename="report.pdf"', "report.pdf"),
])
def test_content_disposition_names_land_in_the_working_directory(site, scratch, disposition,
                                                                  name):
    site.route(SITE, "/get?id=7", body="content", headers=[["Content-Disposition", disposition]])
    result = download(site, f"http://{SITE}/get?id=7")
    assert result.returncode == 0, result.stderr
    assert stdout_lines(result)[-1] == f"Downloaded to: {name}"
    assert os.listdir(scratch) == [name]
    assert (scratch / name).read_bytes() == b"content"


@pytest.mark.parametrize("path, headers, name", [
    ("/get?id=9", [["Content-Disposition", 'attachment; filename=".bashrc"']], "bashrc"),
    ("/get?id=9", [["Content-Disposition", "attachment; filename*=UTF-8''..%2F.bashrc"]],
     "bashrc"),
    ("/download.php?f=.bashrc", [], "bashrc"),
])
def test_a_server_never_names_a_hidden_file(site, scratch, path, headers, name):
    (scratch / ".bashrc").write_bytes(b"alias ls='ls -F'\n")
    site.route(SITE, path, body_file=served(site, "payload", PAYLOAD), headers=headers,
               ranges=True)
    result = download(site, f"http://{SITE}{path}")
    assert result.returncode == 0, result.stderr
    assert stdout_lines(result)[-1] == f"Downloaded to: {name}"
    assert (scratch / ".bashrc").read_bytes() == b"alias ls='ls -F'\n"
    assert (scratch / name).read_bytes() == PAYLOAD


@pytest.mark.parametrize("kind", ["link", "dangling link", "directory", "fifo"])
@pytest.mark.parametrize("path, name", [("/files/tool.bin", "tool.bin"),
                                        ("/download.php?f=tool.bin", "tool.bin")])
def test_only_a_regular_file_is_resumed_or_replaced(site, scratch, tmp_path_factory, kind,
                                                    path, name):
    outside = tmp_path_factory.mktemp("outside") / "target"
    if kind == "link":
        outside.write_bytes(b"precious")
        if keeps_attributes(outside.parent):
            os.setxattr(outside, "user.zoze.validator", b'"v1"')
    if kind in ("link", "dangling link"):
        os.symlink(outside, scratch / name)
    elif kind == "directory":
        os.mkdir(scratch / name)
    else:
        os.mkfifo(scratch / name)
    before = os.lstat(scratch / name)
    site.route(SITE, path, body_file=served(site, "payload", PAYLOAD), ranges=True,
               headers=[["ETag", '"v1"']])
    url = f"http://{SITE}{path}"
    result = download(site, url, timeout=20)
    assert result.returncode == 1
    assert result.stderr.decode() == (
        f"Error downloading {url}: {name} exists and is not a regular file\n")
    if kind == "link":
        assert outside.read_bytes() == b"precious"
    else:
        assert not outside.exists()
    after = os.lstat(scratch / name)
    assert (after.st_ino, after.st_mode) == (before.st_ino, before.st_mode)


def test_https_with_the_test_ca_directly_and_through_the_proxy(site, scratch):
    site.route(SITE, "/secure.bin", body_file=served(site, "payload", PAYLOAD), scheme="https")
    result = download(site, f"https://{SITE}/secure.bin")
    assert result.returncode == 0, result.stderr
    assert (scratch / "secure.bin").read_bytes() == PAYLOAD
    os.remove(scratch / "secure.bin")
    result = download(site, f"https://{SITE}/secure.bin", env=site.env(proxy=True))
    assert result.returncode == 0, result.stderr
    assert (scratch / "secure.bin").read_bytes() == PAYLOAD
    assert any(p["target"] == f"{SITE}:443" for p in site.proxy_log())

    # Without the test CA the server is not trusted.
    env = site.env()
    env["SSL_CERT_FILE"] = "/nonexistent"
    result = download(site, f"https://{SITE}/other.bin", env=env)
    assert result.returncode == 1
    assert not os.path.exists(scratch / "other.bin")


@pytest.mark.parametrize("url,message", [
    (f"http://{SITE}/dir/", "No filename could be determined"),
    (f"http://{SITE}/missing.bin", "server answered 404 Not Found"),
    ("http://files.site.test/%zz", 'parse "http://files.site.test/%zz": invalid URL'),
])
def test_failures_end_with_status_1(site, scratch, url, message):
    site.route(SITE, "/dir/", body="index")
    result = download(site, url)
    assert result.returncode == 1
    assert result.stderr.decode() == f"Error downloading {url}: {message}\n"
    # Nothing was saved: an error page is not the file asked for.
    assert os.listdir(scratch) == []


def test_transport_failure(site, scratch):
    url = f"http://{DOWN}/x.bin"
    result = download(site, url)
    assert result.returncode == 1
    assert result.stderr.decode().startswith(f'Error downloading {url}: Head "{url}": ')
    assert b"Downloaded to" not in result.stdout


def test_bar_redrawn_on_a_terminal_and_echo_restored_after_ctrl_c(site, scratch):
    """Runs the download on a pseudo-terminal, watches the bar being redrawn, types Ctrl-C."""
    site.route(SITE, "/slow.bin", body_file=served(site, "payload", PAYLOAD), rate=200000)
    master, slave = os.openpty()

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    process = subprocess.Popen(site.command("network", "download", f"http://{SITE}/slow.bin"),
                               stdin=slave, stdout=slave, stderr=slave,
                               env=site.env(TERM="xterm"), preexec_fn=controlling_terminal)
    output = b""
    deadline = time.time() + 30
    while time.time() < deadline and output.count(b"Stream ") < 4:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            output += os.read(master, 65536)
    assert output.count(b"Stream ") >= 4, output
    assert b"\x1b[1A" in output  # redrawn in place
    assert not termios.tcgetattr(slave)[3] & termios.ECHO  # echo off while shown
    os.write(master, b"\x03")
    assert process.wait(timeout=10) == -signal.SIGINT
    assert termios.tcgetattr(slave)[3] & termios.ECHO
    os.close(master)
    os.close(slave)


def test_bar_on_standard_error_of_a_dumb_terminal_when_standard_output_is_redirected(site, scratch):
    """Standard output to a file, standard error on a pseudo-terminal without cursor movement:
    the bar is a plain line redrawn after carriage returns there, the file gets the report."""
    site.route(SITE, "/slow.bin", body_file=served(site, "payload", PAYLOAD), rate=400000)
    master, slave = os.openpty()
    report = scratch / "report.txt"

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    with open(report, "wb") as stdout:
        process = subprocess.Popen(site.command("network", "download", f"http://{SITE}/slow.bin",
                                                cwd=str(scratch)),
                                   stdin=slave, stdout=stdout, stderr=slave,
                                   env=site.env(TERM="dumb"), preexec_fn=controlling_terminal)
        output = b""
        while process.poll() is None:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                output += os.read(master, 65536)
        while select.select([master], [], [], 0.2)[0]:
            output += os.read(master, 65536)
    assert process.returncode == 0
    os.close(master)
    os.close(slave)
    assert report.read_bytes() == b"Downloaded to: slow.bin\n"
    assert output.count(b"\rStream ") >= 2, output
    assert b"\x1b" not in output
    assert b"Stream 100 / 100 [" in output and output.endswith(b"/s\r\n"), output
