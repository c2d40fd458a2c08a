"""auth totp and auth htop, checked against oathtool; NTP time from a test server on loopback."""
import base64
import hashlib
import hmac
import os
import shutil
import subprocess
import time

import pytest

from conftest import ZOZE
from ntp_server import NtpNamespace

# The RFC 4226 and RFC 6238 test secret "12345678901234567890" in Base32.
SEED = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"

needs_oathtool = pytest.mark.skipif(not shutil.which("oathtool"), reason="needs oathtool")


def oathtool(*args):
    return subprocess.run(["oathtool", *args], capture_output=True, check=True,
                          text=True).stdout.strip()


def totp_at(seconds, seed=SEED):
    return oathtool("-b", "--totp", "-N", f"@{seconds}", seed)


def hotp_at(counter, seed=SEED):
    return oathtool("-b", "-c", str(counter), seed)


def hotp_with_empty_key(counter):
    # oathtool refuses an empty key, so Python's HMAC stands in.
    mac = hmac.new(b"", counter.to_bytes(8, "big"), hashlib.sha1).digest()
    offset = mac[19] & 15
    return "%06d" % ((int.from_bytes(mac[offset:offset + 4], "big") & 0x7FFFFFFF) % 1000000)


@needs_oathtool
def test_local_clock_codes_match_oathtool(zoze):
    for command, reference in (("totp", totp_at), ("htop", hotp_at)):
        for seed in (SEED, SEED.lower(), "JBSWY3DPEHPK3PXP"):
            before = int(time.time())
            result = zoze("auth", command, seed)
            after = int(time.time())
            assert result.returncode == 0 and result.stderr == b""
            # The clock may pass a step boundary while zoze runs: either side's code is right.
            candidates = {reference(t, seed.upper()) for t in range(before, after + 1)}
            assert result.stdout.decode() in candidates, (command, seed)
            assert len(result.stdout) == 6


@needs_oathtool
def test_faulty_seed_prints_the_message_then_a_code(zoze):
    # 26 symbols: the last group lacks its padding, so only the first 15 key bytes are used.
    key_hex = base64.b32decode(SEED[:24]).hex()
    before = int(time.time())
    out = zoze("auth", "totp", SEED[:26].lower()).stdout.decode()
    after = int(time.time())
    message, code = out.split("\n")
    assert message == "illegal base32 data at input byte 24"
    assert code in {oathtool("--totp", "-N", f"@{t}", key_hex) for t in range(before, after + 1)}
    # A blank is no Base32 symbol; nothing was decoded before its group, so the key is empty.
    before = int(time.time())
    out = zoze("auth", "htop", "MZXW6 YTB").stdout.decode()
    after = int(time.time())
    message, code = out.split("\n")
    assert message == "illegal base32 data at input byte 5"
    assert code in {hotp_with_empty_key(t) for t in range(before, after + 1)}


@needs_oathtool
def test_seed_from_standard_input(zoze):
    # "-" reads one line (CR LF or LF, later lines ignored), so the seed never stands in argv.
    for command, reference in (("totp", totp_at), ("htop", hotp_at)):
        for stdin in (SEED.encode() + b"\r\n", SEED.lower().encode() + b"\nJBSWY3DPEHPK3PXP\n",
                      SEED.encode()):
            before = int(time.time())
            result = zoze("auth", command, "-", stdin=stdin)
            after = int(time.time())
            assert result.returncode == 0 and result.stderr == b"", (command, stdin)
            assert result.stdout.decode() in {reference(t) for t in range(before, after + 1)}
        result = zoze("auth", command, "-", stdin=b"")
        assert (result.returncode, result.stdout) == (0, b"no seed on standard input\n")
        assert b'SEED of "-" is read from standard input' in zoze("auth", command, "-h").stderr


@pytest.fixture(scope="module")
def ntp(tmp_path_factory):
    if not NtpNamespace.available():
        pytest.skip("needs root, unshare, nsenter and ip for a network namespace")
    name = os.environ.get("ZOZE_DEFAULT_NTP_SERVER", "pool.ntp.org")
    server = NtpNamespace(tmp_path_factory.mktemp("ntp"), name, ZOZE)
    yield server
    server.close()


def served(ntp, command, seconds):
    """The code `auth COMMAND -n` prints while the default server says it is `seconds`."""
    # The corrected time cannot fall below the served one, so a small margin is enough.
    ntp.serve(fixed=seconds + 0.05, ref_age=10)
    result = ntp.run("auth", command, "-n", SEED)
    assert result.returncode == 0 and result.stderr == b""
    return result.stdout.decode()


@needs_oathtool
def test_ntp_time_gives_the_rfc_codes(ntp):
    # RFC 6238 Appendix B's SHA-1 times that an NTP timestamp can carry.
    for seconds in (59, 1111111109, 1111111111, 1234567890, 2000000000):
        assert served(ntp, "totp", seconds) == totp_at(seconds), seconds
    # RFC 4226 Appendix D: the counter is the time itself.
    codes = ["755224", "287082", "359152", "969429", "338314",
             "254676", "287922", "162583", "399871", "520489"]
    assert [served(ntp, "htop", counter) for counter in range(10)] == codes
    assert served(ntp, "totp", 1234567890) == totp_at(1234567890)


def test_failed_ntp_query_prints_only_its_error(ntp):
    ntp.serve(stratum=0, refid="RATE")
    for command in ("totp", "htop"):
        result = ntp.run("auth", command, "-n", SEED)
        assert (result.returncode, result.stdout) == (0, b"kiss of death received: RATE\n")
