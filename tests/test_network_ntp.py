"""network ntp against a test NTP server on loopback, inside a network namespace of its own."""
import datetime
import os
import re
import time

import pytest

from ntp_server import NtpNamespace

DEFAULT_SERVER = os.environ.get("ZOZE_DEFAULT_NTP_SERVER", "pool.ntp.org")
# A POSIX zone needs no zone database: two hours east of UTC, abbreviated XST.
ENV = {"TZ": "XST-2", "PATH": "/usr/bin:/bin"}
TIME_TEXT = (r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(?:\.\d{1,9})?) ([+-]\d{4}) (\w+)")


@pytest.fixture(scope="module")
def ntp(tmp_path_factory):
    if not NtpNamespace.available():
        pytest.skip("needs root, unshare, nsenter and ip for a network namespace")
    from conftest import ZOZE
    server = NtpNamespace(tmp_path_factory.mktemp("ntp"), DEFAULT_SERVER, ZOZE)
    yield server
    server.close()


def query(ntp, *args, **behaviour):
    ntp.serve(**behaviour)
    result = ntp.run("network", "ntp", *args, env=ENV)
    assert result.returncode == 0 and result.stderr == b""
    return result.stdout.decode()


def parse_local(text):
    """Seconds since 1970 of a standard time text in the test's zone."""
    stamp, offset, zone = re.fullmatch(TIME_TEXT, text).groups()
    assert (offset, zone) == ("+0200", "XST")
    fraction = stamp.split(".")[1] if "." in stamp else ""
    whole = datetime.datetime.strptime(stamp.split(".")[0], "%Y-%m-%d %H:%M:%S")
    whole = whole.replace(tzinfo=datetime.timezone(datetime.timedelta(hours=2)))
    return whole.timestamp() + (int(fraction) / 10 ** len(fraction) if fraction else 0)


def nanoseconds(text):
    """A duration text below one minute in nanoseconds."""
    for unit, scale in (("ns", 1), ("µs", 1e3), ("ms", 1e6), ("s", 1e9)):
        if text.endswith(unit):
            return round(float(text[:-len(unit)]) * scale)
    raise ValueError(text)


def test_plain_mode_queries_the_default_server_with_a_random_nonce(ntp):
    before = len(ntp.requests())
    out = query(ntp, offset=3600)
    match = re.fullmatch(TIME_TEXT + r" m=\+(\d+)\.(\d{9})", out)
    assert match, out
    assert abs(parse_local(out.split(" m=")[0]) - (time.time() + 3600)) < 3
    # The monotonic reading counts from the program's start and moves with the offset.
    assert 3599 <= float(match.group(4) + "." + match.group(5)) < 3603

    query(ntp, "-u")
    sent = ntp.requests()[before:]
    assert len(sent) == 2
    for request in sent:
        assert len(request) == 48 and request[0] == 0xE3
        assert request[1:40] == bytes(39) and request[40:] != bytes(8)
    assert sent[0][40:] != sent[1][40:]


def test_an_international_server_name_is_looked_up_in_its_ascii_form(ntp):
    ntp.serve()
    for locale in ("C", "C.UTF-8"):
        result = ntp.run("network", "ntp", "-u", "bücher.test", env=dict(ENV, LC_ALL=locale))
        assert result.returncode == 0 and result.stdout.decode().isdigit(), result


def test_unix_mode_prints_only_digits(ntp):
    out = query(ntp, "-u", offset=-86400.5)
    assert out.isdigit(), out
    assert abs(int(out) - (time.time() - 86400.5)) < 3


def test_details_block_shows_every_value(ntp):
    # A fixed server time, so the server and reference times are known to the nanosecond.
    behaviour = dict(fixed=1700000000.25, processing=0, ref_age=16, stratum=3, refid=0x0A000001,
                     poll=4, precision=-10, root_delay=0.5, root_dispersion=0.25, leap=1)
    out = query(ntp, "-d", **behaviour)
    lines = out.split("\n")
    assert len(lines) == 16 and not out.endswith("\n"), out
    assert re.fullmatch(TIME_TEXT + r" m=-\d+\.\d{9}", lines[0])
    assert abs(parse_local(lines[0].split(" m=")[0]) - 1700000000.25) < 3
    assert lines[1] == DEFAULT_SERVER
    assert lines[2] == "Server Time 2023-11-14 22:13:20.25 +0000 UTC"
    assert re.fullmatch(r"ClockOffset -\d+h\d+m[\d.]+s", lines[3])
    assert re.fullmatch(r"RTT ([\d.]+(ns|µs|ms)|0s)", lines[4])
    assert lines[5:8] == ["Precision 976.562µs", "Stratum 3", "Reference ID 167772161"]
    assert lines[8] == "Reference Time 2023-11-14 22:13:04.25 +0000 UTC"
    assert lines[9:11] == ["Root Delay 500ms", "Root Dispersion 250ms"]
    # Root distance = (RTT + root delay) / 2 + root dispersion.
    rtt = nanoseconds(lines[4].split()[1])
    assert abs(nanoseconds(lines[11].split()[2]) - ((rtt + 500000000) / 2 + 250000000)) <= 1
    assert lines[12] == "Leap 1"
    assert re.fullmatch(r"Minimum Error \d+h\d+m[\d.]+s", lines[13])
    assert lines[14:] == ["Kiss Code ", "Poll 16s"]

    # Details win over the Unix flag.
    assert query(ntp, "-d", "-u", **behaviour).count("\n") == 15


def test_details_of_an_ipv6_address_with_a_zone(ntp):
    out = query(ntp, "-d", "fe80::123%lo")
    assert out.split("\n")[1] == "fe80::123%lo"
    assert query(ntp, "-u", "::1").isdigit()


def test_kiss_of_death(ntp):
    assert query(ntp, stratum=0, refid="RATE") == "kiss of death received: RATE\n"
    assert query(ntp, "-u", stratum=0, refid="RATE") == "kiss of death received: RATE\n"
    lines = query(ntp, "-d", stratum=0, refid="RATE").split("\n")
    assert "Stratum 0" in lines and "Kiss Code RATE" in lines
    # A reference identifier that is not printable text has no kiss code.
    assert query(ntp, stratum=0, refid=0x52410001) == "kiss of death received: \n"


@pytest.mark.parametrize("behaviour, error", [
    (dict(mode=3), "invalid mode in response"),
    (dict(zero_transmit=True), "invalid transmit time in response"),
    (dict(wrong_origin=True), "server response mismatch"),
    (dict(xmt_before_rec=True), "server clock ticked backwards"),
    (dict(length=40), "short response: 40 of 48 bytes"),
])
def test_answer_checks_apply_in_every_mode(ntp, behaviour, error):
    for args in ((), ("-u",), ("-d",)):
        assert query(ntp, *args, **behaviour) == error + "\n", args


@pytest.mark.parametrize("behaviour, error", [
    (dict(stratum=16, leap=3), "invalid stratum in response"),
    (dict(leap=3, ref_age=200000), "invalid leap second"),
    (dict(ref_age=131073, root_delay=40), "server clock not fresh"),
    (dict(root_delay=10, root_dispersion=11.5, ref_age=-1), "invalid dispersion"),
    (dict(ref_age=-1), "invalid time reported"),
])
def test_validation_in_plain_and_unix_modes_only(ntp, behaviour, error):
    assert query(ntp, **behaviour) == error + "\n"
    assert query(ntp, "-u", **behaviour) == error + "\n"
    assert query(ntp, "-d", **behaviour).count("\n") == 15


def test_network_errors(ntp):
    # A host with a port suffix is taken for an IPv6 address and cannot be resolved.
    assert query(ntp, "localhost:123") == "dial udp: lookup localhost:123: no such host\n"
    out = query(ntp, "127.0.0.2")
    assert re.fullmatch(r"read udp 127\.0\.0\.1:\d+->127\.0\.0\.2:123: connection refused\n", out)


def test_silent_server_times_out_after_five_seconds(ntp):
    start = time.monotonic()
    out = query(ntp, "-u", silent=True)
    elapsed = time.monotonic() - start
    assert re.fullmatch(r"read udp 127\.0\.0\.1:\d+->127\.0\.0\.1:123: i/o timeout\n", out), out
    assert 5 <= elapsed < 8
