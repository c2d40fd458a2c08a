"""network leases: crafted DHCP datagrams sent to port 67 inside a network namespace of the
test's own, the monitor's log lines, a flood faster than printing, and the listening failures."""
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

import pytest

import udp_servers
from webnet import WebNet

HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "udp_servers.py")
# A POSIX zone needs no zone database.
ENV = {"TZ": "EET-2", "PATH": "/usr/bin:/bin"}
STAMP = r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) " \
        r"[ 123]\d \d\d:\d\d:\d\d EET \d{4}"
MAC = bytes.fromhex("3c22fb10aa01")


def dhcp(options, hlen=6, cookie=b"\x63\x82\x53\x63"):
    """A client's message with the hardware address MAC (hlen bytes of 3c:22:...) and the option
    bytes as given."""
    fixed = bytearray(236)
    fixed[0:3] = bytes([1, 1, hlen])
    fixed[4:8] = b"\x12\x34\x56\x78"
    fixed[28:44] = MAC + bytes(range(0xA0, 0xAA))
    return bytes(fixed) + cookie + bytes(options)


def request(host=None, ip=None, hlen=6):
    options = [53, 1, 3]
    if host is not None:
        options += [12, len(host), *host.encode()]
    if ip is not None:
        options += [50, 4, *map(int, ip.split("."))]
    return dhcp(options + [255], hlen=hlen)


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    if not WebNet.available():
        pytest.skip(WebNet.WHY_UNAVAILABLE)
    net = WebNet(tmp_path_factory.mktemp("leases"), sites={})
    yield net
    net.close()


class Monitor:
    """zoze network leases running inside the namespace; standard error goes to a file."""

    def __init__(self, net, tmp_path):
        self.net = net
        self.err_path = tmp_path / "stderr"
        self.err = open(self.err_path, "wb")
        self.process = subprocess.Popen(
            ["nsenter", "--target", str(net.server.process.pid), "--net", "--mount", net.zoze,
             "network", "leases"], stdout=subprocess.PIPE, stderr=self.err, env=ENV)
        self.out = b""
        self.wait_for(b"Monitoring ARP for DHCP Leases\n")

    def send(self, *datagrams):
        result = self.net.exec([sys.executable, HELPER, "send", "127.0.0.1:67",
                                *[d.hex() for d in datagrams]])
        assert result.returncode == 0, result.stderr

    def wait_for(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while text not in self.out:
            ready, _, _ = select.select([self.process.stdout], [], [], deadline - time.monotonic())
            assert ready, (self.out, self.stderr())
            chunk = os.read(self.process.stdout.fileno(), 65536)
            assert chunk, (self.out, self.stderr())
            self.out += chunk

    def drain(self, quiet=0.5):
        """Reads standard output until nothing more comes for `quiet` seconds."""
        while True:
            ready, _, _ = select.select([self.process.stdout], [], [], quiet)
            if not ready:
                return
            chunk = os.read(self.process.stdout.fileno(), 65536)
            assert chunk, self.stderr()
            self.out += chunk

    def stderr(self):
        with open(self.err_path, "rb") as f:
            return f.read()

    def close(self):
        self.process.kill()
        rest = self.process.communicate()[0]
        self.out += rest
        self.err.close()


@pytest.fixture
def monitor(net, tmp_path):
    m = Monitor(net, tmp_path)
    yield m
    m.close()


def lines(text):
    """(level, message) of each log line, checking the time and the separators."""
    result = []
    for line in text.decode().splitlines():
        match = re.fullmatch(STAMP + r" \| ([ A-Z]{5}) \| (.*)", line)
        assert match, line
        result.append((match.group(3), match.group(4)))
    return result


def test_requests_are_logged_and_other_datagrams_skipped(monitor):
    monitor.send(request("laptop", "192.168.1.23"),
                 request(),                                    # no host name, no requested IP
                 dhcp([53, 1, 1, 12, 1, 120, 255]),            # discover
                 dhcp([53, 1, 7, 255]),                        # release
                 dhcp([12, 1, 120, 255]),                      # no message type
                 b"junk",
                 request("wide", "10.0.0.5", hlen=20),          # cut to the 16-byte field
                 dhcp([53, 1, 3, 255], cookie=b"\x63\x82\x53\x00"),
                 dhcp([53, 1, 3]),                             # no end option
                 dhcp([53, 1, 3, 12, 40, 65]),                 # option past the end
                 request("a\nb", "10.0.0.9", hlen=2),
                 request("last", "10.0.0.1", hlen=16))
    monitor.wait_for(b"host: last")
    time.sleep(0.2)
    assert lines(monitor.out) == [
        (" INFO", "Monitoring ARP for DHCP Leases"),
        (" INFO", "Lease: host: laptop, ip: 192.168.1.23, mac: 3c:22:fb:10:aa:01"),
        (" INFO", "Lease: host: , ip: 127.0.0.1, mac: 3c:22:fb:10:aa:01"),
        (" INFO", "Lease: host: wide, ip: 10.0.0.5, mac: "
                  "3c:22:fb:10:aa:01:a0:a1:a2:a3:a4:a5:a6:a7:a8:a9"),
        (" INFO", "Lease: host: a\\x0ab, ip: 10.0.0.9, mac: 3c:22"),
        (" INFO", "Lease: host: last, ip: 10.0.0.1, mac: "
                  "3c:22:fb:10:aa:01:a0:a1:a2:a3:a4:a5:a6:a7:a8:a9"),
    ]
    unparsable = "unparsable new dhcp datagram received - error: '{}' - ignore datagram"
    assert lines(monitor.stderr()) == [
        (" WARN", "dhcp-option  '12: Host Name' not found - sender mac: 3c:22:fb:10:aa:01"),
        (" WARN", unparsable.format("dhcp-option  '53: DHCP Message Type' not found")),
        (" WARN", unparsable.format("datagram too short: 4 bytes")),
        (" WARN", unparsable.format("magic cookie missing")),
        (" WARN", unparsable.format("end option missing")),
        (" WARN", unparsable.format("option 12 runs past the end of the datagram")),
    ]
    assert monitor.process.poll() is None


def test_a_flood_faster_than_printing_drops_events_and_goes_on(monitor):
    # Nobody reads standard output for now: once the pipe is full the printing thread blocks,
    # the queue of ten fills, and further events are dropped with a warning.
    total = 3000
    monitor.send(*[request(f"h{i}", "10.1.0.1") for i in range(total)])
    deadline = time.monotonic() + 20
    while b"subscriber channel full" not in monitor.stderr() and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.5)
    assert monitor.process.poll() is None
    # Once the printing catches up, the queue takes events again.
    monitor.drain()
    monitor.send(request("after", "10.1.0.2"))
    monitor.wait_for(b"host: after")
    printed = [m for level, m in lines(monitor.out) if m.startswith("Lease: ")]
    dropped = [m for level, m in lines(monitor.stderr())]
    assert all(m.startswith("subscriber channel full - discard lease event: host: h")
               for m in dropped), dropped[:3]
    assert dropped and len(printed) >= 10
    # Each event was either printed or dropped, never both; the kernel may have dropped some
    # datagrams before the monitor read them.
    printed_hosts = {m.split(",")[0].split(": ")[2] for m in printed}
    dropped_hosts = {m.split("host: ")[1].split(",")[0] for m in dropped}
    assert not printed_hosts & dropped_hosts
    assert len(printed) + len(dropped) <= total + 1
    # Printed in the order received.
    numbers = [int(h[1:]) for h in (m.split(",")[0].split(": ")[2] for m in printed) if h != "after"]
    assert numbers == sorted(numbers)


def run_inside(net, *argv):
    return net.exec(list(argv), env=ENV, timeout=30)


def test_without_the_privilege_to_bind_port_67(net):
    # A copy that the unprivileged user can reach, wherever the build tree lies.
    directory = tempfile.mkdtemp()
    try:
        os.chmod(directory, 0o755)
        binary = os.path.join(directory, "zoze")
        shutil.copy(net.zoze, binary)
        result = run_inside(net, "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                            binary, "network", "leases")
    finally:
        shutil.rmtree(directory)
    assert result.returncode == 2 and result.stdout == b""
    assert lines(result.stderr) == [
        ("ERROR", "listen on port :67 failed - listen udp 0.0.0.0:67: bind: permission denied")]


def test_a_port_held_without_address_reuse(net):
    holder = udp_servers.start(net, "hold", "0.0.0.0:67")
    try:
        result = run_inside(net, net.zoze, "network", "leases")
    finally:
        holder.close()
    assert result.returncode == 2 and result.stdout == b""
    assert lines(result.stderr) == [
        ("ERROR", "listen on port :67 failed - listen udp 0.0.0.0:67: bind: address already in use")]
