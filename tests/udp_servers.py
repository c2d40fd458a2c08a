"""UDP peers for the network tools' end-to-end tests, run inside a test's network namespace.

    python3 udp_servers.py record LOG ADDRESS:PORT...   append every datagram to LOG (JSON lines)
    python3 udp_servers.py dns DIR ADDRESS...           DNS responders on port 53 of each address
    python3 udp_servers.py send ADDRESS:PORT HEX...     send the datagrams, in order
    python3 udp_servers.py hold ADDRESS:PORT            bind the port without address reuse

The listeners print "ready" once every socket is bound. The DNS responders answer each query as
DIR/dns.json says for the address the query was sent to ({"ADDRESS": "answer" | "silent" |
"wrong_id" | "not_reply" | "truncated"}, "answer" when unnamed) and log the queries to
DIR/dns.log. `start` runs one of them inside the namespaces of a WebNet.
"""
import json
import os
import select
import socket
import struct
import sys
import time

from netns import NamespacedServer


def split_address(text):
    host, _, port = text.rpartition(":")
    return host.strip("[]"), int(port)


def bind(host, port, reuse=True):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    s = socket.socket(family, socket.SOCK_DGRAM)
    if reuse:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, port))
    return s


# The kernel's receive time of each datagram, so that a busy machine delaying this program does not
# change the gaps seen between datagrams.
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)


def record(log, addresses):
    sockets = {bind(*split_address(a)): a for a in addresses}
    for s in sockets:
        s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    print("ready", flush=True)
    while True:
        readable, _, _ = select.select(list(sockets), [], [])
        for s in readable:
            data, ancillary, _, peer = s.recvmsg(65536, 256)
            received = time.time()
            for level, kind, value in ancillary:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    seconds, nanoseconds = struct.unpack("qq", value[:16])
                    received = seconds + nanoseconds / 1e9
            with open(log, "a") as f:
                f.write(json.dumps({"to": sockets[s], "from": list(peer[:2]),
                                    "time": received, "data": data.hex()}) + "\n")


def dns_answer(query, mode):
    """The reply to a query in the given mode, or None to stay silent."""
    if mode == "silent" or len(query) < 12:
        return None
    question = query[12:]
    ident = query[:2]
    if mode == "wrong_id":
        ident = bytes([query[0] ^ 0xFF, query[1]])
    flags = b"\x01\x00" if mode == "not_reply" else b"\x81\x80"
    # One answer: the root's NS record naming a.root-servers.net, the owner a pointer to the
    # question's name.
    rdata = b"\x01a\x0croot-servers\x03net\x00"
    answer = b"\xc0\x0c\x00\x02\x00\x01\x00\x07\xe9\x00" + len(rdata).to_bytes(2, "big") + rdata
    reply = ident + flags + b"\x00\x01\x00\x01\x00\x00\x00\x00" + question + answer
    if mode == "truncated":
        reply = reply[:-3]
    return reply


def dns(directory, addresses):
    sockets = {bind(a, 53): a for a in addresses}
    print("ready", flush=True)
    while True:
        readable, _, _ = select.select(list(sockets), [], [])
        for s in readable:
            query, peer = s.recvfrom(65536)
            address = sockets[s]
            with open(os.path.join(directory, "dns.log"), "a") as f:
                f.write(json.dumps({"to": address, "query": query.hex()}) + "\n")
            try:
                with open(os.path.join(directory, "dns.json")) as f:
                    modes = json.load(f)
            except FileNotFoundError:
                modes = {}
            reply = dns_answer(query, modes.get(address, "answer"))
            if reply is not None:
                s.sendto(reply, peer)


def send(address, datagrams):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for i, data in enumerate(datagrams):
        s.sendto(bytes.fromhex(data), split_address(address))
        # A pause now and then, so that the receiver's socket buffer never overflows.
        if i % 10 == 9:
            time.sleep(0.001)


def hold(address):
    held = bind(*split_address(address), reuse=False)  # noqa: F841 (kept open while sleeping)
    print("ready", flush=True)
    time.sleep(3600)


def start(net, *args):
    """One of the programs above in the namespaces of the WebNet `net`, once it is ready."""
    return NamespacedServer([sys.executable, os.path.abspath(__file__), *args], "UDP test peer",
                            inside=net.server)


if __name__ == "__main__":
    command, rest = sys.argv[1], sys.argv[2:]
    if command == "record":
        record(rest[0], rest[1:])
    elif command == "dns":
        dns(rest[0], rest[1:])
    elif command == "send":
        send(rest[0], rest[1:])
    elif command == "hold":
        hold(rest[0])
