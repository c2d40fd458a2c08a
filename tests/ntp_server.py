"""A small NTP server for the end-to-end tests, run inside a network namespace of its own.

Started as `unshare --net --mount python3 ntp_server.py DIR NAME`, it brings up the loopback
interface, makes NAME resolve to 127.0.0.1 through a bind-mounted /etc/hosts (and points the DNS
resolver at loopback, so no query can leave), listens on 127.0.0.1:123 and [::1]:123, and answers
each request as DIR/behaviour.json says at that moment. Every request is appended to DIR/requests
in hexadecimal. It prints "ready" once it listens.

The `NtpNamespace` class starts it and runs zoze inside the same namespaces with nsenter.
"""
import json
import os
import select
import socket
import struct
import subprocess
import sys
import time

import netns
from netns import NamespacedServer

NTP_TO_UNIX = 2208988800


def ntp_stamp(unix_seconds):
    """A Unix time in seconds (float) as a 64-bit NTP timestamp."""
    whole = int(unix_seconds // 1)
    fraction = int(round((unix_seconds - whole) * 2**32))
    if fraction >= 2**32:
        whole, fraction = whole + 1, fraction - 2**32
    return (((whole + NTP_TO_UNIX) % 2**32) << 32) | fraction


def short_format(seconds):
    return int(round(seconds * 65536)) & 0xFFFFFFFF


def answer(request, behaviour):
    """The reply bytes for a request, or None to stay silent."""
    b = behaviour
    if b.get("silent"):
        return None
    received = time.time()
    if "fixed" in b:
        server_now = float(b["fixed"])
    else:
        server_now = received + float(b.get("offset", 0))
    rec = ntp_stamp(server_now)
    xmt = ntp_stamp(server_now + float(b.get("processing", 0.00001)))
    if b.get("xmt_before_rec"):
        xmt = ntp_stamp(server_now - 1)
    if b.get("zero_transmit"):
        xmt = 0
    origin = request[40:48]
    if b.get("wrong_origin"):
        origin = bytes(x ^ 0xFF for x in origin)
    refid = b.get("refid", 0x7F000001)
    if isinstance(refid, str):
        refid = int.from_bytes(refid.encode("latin-1"), "big")
    ref_time = ntp_stamp(server_now - float(b.get("ref_age", 16)))
    first = (b.get("leap", 0) << 6) | (b.get("version", 4) << 3) | b.get("mode", 4)
    packet = struct.pack(">BBbbIII", first, b.get("stratum", 2), b.get("poll", 6),
                         b.get("precision", -20), short_format(b.get("root_delay", 0.0152587890625)),
                         short_format(b.get("root_dispersion", 0.0006103515625)), refid)
    packet += struct.pack(">Q", ref_time) + origin + struct.pack(">QQ", rec, xmt)
    if "length" in b:
        packet = packet[:b["length"]]
    return packet


def serve(directory, name):
    # The international name bücher.test too, in its ASCII form as the hosts file holds it.
    netns.isolate(directory, [("127.0.0.1", name), ("127.0.0.1", IDN_ASCII)])
    # A link-local address, so that an address with a zone ("fe80::123%lo") can be queried.
    subprocess.run(["ip", "-6", "addr", "add", "fe80::123/64", "dev", "lo", "nodad"], check=True)

    sockets = []
    for family, address in ((socket.AF_INET, ("127.0.0.1", 123)), (socket.AF_INET6, ("::1", 123)),
                            (socket.AF_INET6, ("fe80::123", 123, 0, socket.if_nametoindex("lo")))):
        s = socket.socket(family, socket.SOCK_DGRAM)
        s.bind(address)
        sockets.append(s)
    print("ready", flush=True)

    behaviour_path = os.path.join(directory, "behaviour.json")
    requests_path = os.path.join(directory, "requests")
    while True:
        readable, _, _ = select.select(sockets, [], [])
        for s in readable:
            request, peer = s.recvfrom(1024)
            with open(requests_path, "a") as f:
                f.write(request.hex() + "\n")
            with open(behaviour_path) as f:
                behaviour = json.load(f)
            reply = answer(request, behaviour)
            if reply is not None:
                s.sendto(reply, peer)


IDN_ASCII = "xn--bcher-kva.test"


class NtpNamespace:
    """The server above in fresh namespaces, and zoze run inside them."""

    def __init__(self, directory, name, zoze):
        self.directory = str(directory)
        self.name = name
        self.zoze = zoze
        self.serve()
        self.server = NamespacedServer(
            [sys.executable, os.path.abspath(__file__), self.directory, name],
            "NTP test server", timeout=10)

    @staticmethod
    def available():
        return netns.available("ip")

    def serve(self, **behaviour):
        """Sets how the next requests are answered (see `answer`); defaults are plausible."""
        netns.write_file(os.path.join(self.directory, "behaviour.json"), behaviour)

    def requests(self):
        """The requests received so far, as bytes."""
        return [bytes.fromhex(line)
                for line in netns.read_lines(os.path.join(self.directory, "requests"))]

    def run(self, *args, env=None, timeout=30):
        """Runs zoze with the arguments inside the server's namespaces."""
        return self.server.exec([self.zoze, *args], env=env, timeout=timeout)

    def close(self):
        self.server.close()


if __name__ == "__main__":
    serve(sys.argv[1], sys.argv[2])
