"""network check against the test's own web sites and DNS responders inside a network namespace.

The captive-portal page and the web probe's site are sites of the namespace under the build's
host names; the public resolver's and every root server's addresses are added to the namespace's
loopback interface, each with a DNS responder of the test's own.
"""
import json
import os
import time
import urllib.parse

import pytest

import netns
import udp_servers
from webnet import WebNet

PORTAL_URL = os.environ.get("ZOZE_CAPTIVE_PORTAL_URL",
                            "http://captive.apple.com/hotspot-detect.html")
PORTAL_DOCUMENT = os.environ.get(
    "ZOZE_CAPTIVE_PORTAL_SUCCESS",
    "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>")
WEB_URL = os.environ.get("ZOZE_WEB_PROBE_URL", "http://www.google.com/")
RESOLVER = os.environ.get("ZOZE_PUBLIC_RESOLVER", "8.8.8.8")

# The published root hints: the oracle for the addresses the check may pick.
ROOT_IPV4 = ["198.41.0.4", "170.247.170.2", "192.33.4.12", "199.7.91.13", "192.203.230.10",
             "192.5.5.241", "192.112.36.4", "198.97.190.53", "192.36.148.17", "192.58.128.30",
             "193.0.14.129", "199.7.83.42", "202.12.27.33"]
ROOT_IPV6 = ["2001:503:ba3e::2:30", "2801:1b8:10::b", "2001:500:2::c", "2001:500:2d::d",
             "2001:500:a8::e", "2001:500:2f::f", "2001:500:12::d0d", "2001:500:1::53",
             "2001:7fe::53", "2001:503:c27::2:30", "2001:7fd::1", "2001:500:9f::42",
             "2001:dc3::35"]

PORTAL = urllib.parse.urlsplit(PORTAL_URL)
WEB = urllib.parse.urlsplit(WEB_URL)


def table(internet, ipv4, ipv6):
    word = {True: "true", False: "false"}
    return (f" Internet/Network: {word[internet]:>7}\n"
            f"             IPv4: {word[ipv4]:>7}\n"
            f"             IPv6: {word[ipv6]:>7}\n").encode()


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    if not WebNet.available():
        pytest.skip(WebNet.WHY_UNAVAILABLE)
    assert PORTAL.port is None and WEB.port is None, "the test sites serve port 80"
    directory = tmp_path_factory.mktemp("check")
    net = WebNet(directory, sites={PORTAL.hostname: {"http": True}, WEB.hostname: {"http": True}})
    for address in [RESOLVER, *ROOT_IPV4]:
        assert net.exec(["ip", "addr", "add", address + "/32", "dev", "lo"]).returncode == 0
    for address in ROOT_IPV6:
        assert net.exec(["ip", "-6", "addr", "add", address + "/128", "dev", "lo",
                         "nodad"]).returncode == 0
    dns = udp_servers.start(net, "dns", str(directory), RESOLVER, *ROOT_IPV4, *ROOT_IPV6)
    net.dns_directory = str(directory)
    yield net
    dns.close()
    net.close()


def dns_modes(net, **by_group):
    """Sets how the responders answer: by group (resolver, ipv4, ipv6) or by address."""
    groups = {"resolver": [RESOLVER], "ipv4": ROOT_IPV4, "ipv6": ROOT_IPV6}
    modes = {}
    for key, mode in by_group.items():
        for address in groups.get(key, [key]):
            modes[address] = mode
    netns.write_file(os.path.join(net.dns_directory, "dns.json"), modes)


def queries(net):
    log = os.path.join(net.dns_directory, "dns.log")
    return [json.loads(line) for line in netns.read_lines(log)]


def check(net, portal=None, web=None, **dns):
    """Runs network check with the portal page and the web site answering as given."""
    net.route(PORTAL.hostname, PORTAL.path or "/",
              **(portal or {"body": PORTAL_DOCUMENT, "headers": [["Content-Type", "text/html"]]}))
    net.route(WEB.hostname, WEB.path or "/", **(web or {"status": 302, "reason": "Found"}))
    dns_modes(net, **dns)
    net.clear_logs()
    before = len(queries(net))
    result = net.run("network", "check", timeout=60)
    assert result.returncode == 0 and result.stderr == b""
    return result.stdout, queries(net)[before:]


def test_every_probe_passing_runs_all_five_in_order(net):
    out, sent = check(net)
    assert out == table(True, True, True)
    requests = net.requests()
    assert [(r["site"], r["method"], r["path"]) for r in requests] == [
        (PORTAL.hostname, "GET", PORTAL.path or "/"), (WEB.hostname, "GET", WEB.path or "/")]
    assert [q["to"] for q in sent][0] == RESOLVER
    assert sent[1]["to"] in ROOT_IPV4 and sent[2]["to"] in ROOT_IPV6 and len(sent) == 3
    for query in sent:
        # Root zone, type NS, class IN, recursion desired; a random message ID each.
        assert bytes.fromhex(query["query"])[2:] == bytes.fromhex("01000001000000000000000002"
                                                                  "0001")
    assert len({q["query"][:4] for q in sent}) > 1


def test_root_servers_are_picked_at_random(net):
    picked = set()
    for _ in range(4):
        _, sent = check(net)
        picked.update((q["to"] for q in sent[1:]))
    assert len(picked) > 2


@pytest.mark.parametrize("portal", [
    {"body": "<html><body>Log in to the hotel network</body></html>"},
    {"status": 302, "reason": "Found", "location": "http://login.portal.test/"},
    {"status": 404, "reason": "Not Found", "body": ""},
    {"body": PORTAL_DOCUMENT + "\n"},
    {"hang": True, "hang_seconds": 5},
])
def test_an_intercepted_portal_page_turns_ipv4_false(net, portal):
    out, _ = check(net, portal=portal)
    assert out == table(True, False, True)


def test_a_redirect_to_the_success_document_is_followed(net):
    net.route(PORTAL.hostname, "/elsewhere", body=PORTAL_DOCUMENT)
    out, _ = check(net, portal={"status": 302, "reason": "Found", "location": "/elsewhere"})
    assert out == table(True, True, True)


@pytest.mark.parametrize("mode", ["silent", "wrong_id", "not_reply", "truncated"])
def test_no_well_formed_reply_from_the_ipv6_root_turns_ipv6_false(net, mode):
    out, _ = check(net, ipv6=mode)
    assert out == table(True, True, False)


def test_ipv4_root_failing_leaves_only_ipv6(net):
    out, _ = check(net, ipv4="silent")
    assert out == table(True, False, True)


def test_web_probe_and_resolver_never_change_the_output(net):
    for web, resolver in (({"status": 200, "body": "hello"}, "silent"),
                          ({"hang": True, "hang_seconds": 5}, "truncated")):
        out, _ = check(net, web=web, resolver=resolver)
        assert out == table(True, True, True)
        out, _ = check(net, web=web, resolver=resolver, ipv4="silent", ipv6="silent")
        assert out == table(False, False, False)


def test_everything_failing_takes_the_probes_limits(net):
    start = time.monotonic()
    out, sent = check(net, portal={"hang": True, "hang_seconds": 5},
                      web={"hang": True, "hang_seconds": 5},
                      resolver="silent", ipv4="silent", ipv6="silent")
    assert out == table(False, False, False)
    assert len(sent) == 3
    # Five probes of two seconds each, one after the other.
    assert time.monotonic() - start >= 9.5
