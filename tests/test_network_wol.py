"""network wol: magic packets to a UDP listener inside a network namespace of the test's own.

The namespace has a site name that resolves to a loopback address and a veth pair whose subnet
10.77.0.0/24 gives a directed broadcast address; a recorder listens on port 7 of every address.
"""
import json
import os
import re
import time

import pytest

import udp_servers
from webnet import WebNet

HOST = "wol.test"
LOG_LINE = rb"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "


@pytest.fixture(scope="module")
def lan(tmp_path_factory):
    if not WebNet.available():
        pytest.skip(WebNet.WHY_UNAVAILABLE)
    directory = tmp_path_factory.mktemp("wol")
    net = WebNet(directory, sites={HOST: {}})
    # A kernel without veth support leaves the directed broadcast untested.
    net.has_subnet = net.exec(["ip", "link", "add", "wolA", "type", "veth", "peer", "name",
                               "wolB"]).returncode == 0
    if net.has_subnet:
        for command in (["ip", "addr", "add", "10.77.0.1/24", "brd", "+", "dev", "wolA"],
                        ["ip", "link", "set", "wolA", "up"], ["ip", "link", "set", "wolB", "up"]):
            assert net.exec(command).returncode == 0, command
    log = os.path.join(str(directory), "packets.log")
    recorder = udp_servers.start(net, "record", log, "0.0.0.0:7")
    net.packet_log = log
    yield net
    recorder.close()
    net.close()


def packets(lan, since):
    """The datagrams recorded after the first `since` ones."""
    if not os.path.exists(lan.packet_log):
        return []
    with open(lan.packet_log) as f:
        return [json.loads(line) for line in f][since:]


def packets_so_far(lan):
    return len(packets(lan, 0))


@pytest.mark.parametrize("ip, mac", [
    (HOST, "00-11-22-33-44-55"),
    (HOST, "00:11:22:aa:BB:cc"),
    ("127.0.0.10", "0011.22aa.bbcc"),
    ("10.77.0.255", "00:11:22:33:44:55"),
])
def test_twenty_magic_packets_125_ms_apart(lan, ip, mac):
    if ip.startswith("10.77.") and not lan.has_subnet:
        pytest.skip("no veth pair for a subnet with a broadcast address")
    before = packets_so_far(lan)
    result = lan.run("network", "wol", ip, mac)
    time.sleep(0.2)
    sent = packets(lan, before)
    assert result.returncode == 0 and result.stderr == b""
    assert result.stdout == b"Sending Magic Packet to " + mac.encode() + b" " + b"." * 20
    address = bytes.fromhex(re.sub("[-:.]", "", mac))
    assert len(sent) == 20
    for packet in sent:
        assert bytes.fromhex(packet["data"]) == b"\xff" * 6 + address * 16
    # One socket for all twenty.
    assert len({tuple(p["from"]) for p in sent}) == 1
    gaps = [b["time"] - a["time"] for a, b in zip(sent, sent[1:])]
    assert min(gaps) > 0.1, gaps


@pytest.mark.parametrize("mac", ["00:11:22:33:44:55:66:77",
                                 "00-01-02-03-04-05-06-07-08-09-0a-0b-0c-0d-0e-0f-10-11-12-13"])
def test_longer_addresses_are_read_but_cannot_be_sent(lan, mac):
    before = packets_so_far(lan)
    result = lan.run("network", "wol", HOST, mac)
    assert result.returncode == 0 and result.stderr == b""
    assert result.stdout == (b"Sending Magic Packet to " + mac.encode() + b" " + b"." * 20 +
                             b"\ninvalid hardware address target\n")
    time.sleep(0.2)
    assert packets(lan, before) == []


def test_a_destination_that_does_not_resolve_still_gets_its_dots(lan):
    result = lan.run("network", "wol", "nosuch.test", "00:11:22:33:44:55")
    assert result.returncode == 0 and result.stderr == b""
    out = result.stdout.decode()
    assert out.startswith("Sending Magic Packet to 00:11:22:33:44:55 " + "." * 20 + "\n"), out
    assert re.fullmatch(r"lookup nosuch\.test: [^\n]+\n", out.split("\n", 1)[1]), out


@pytest.mark.parametrize("mac", ["00-11-22-33-44", "00:11:22:33:44:5g", "00:11-22:33:44:55",
                                 "001122334455", "0011.2233.445"])
def test_unreadable_address_ends_with_a_log_line(lan, mac):
    before = packets_so_far(lan)
    result = lan.run("network", "wol", HOST, mac)
    assert result.returncode == 1 and result.stdout == b""
    assert re.fullmatch(LOG_LINE + b"address " + re.escape(mac.encode()) +
                        rb": invalid MAC address\n", result.stderr), result.stderr
    assert packets(lan, before) == []
