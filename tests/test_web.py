"""web headers, web protocol, web size and web tags against local sites in a network namespace."""
import os
import re
import subprocess
import sys
import time

import pytest

from webnet import WebNet

SITE = "www.site.test"      # HTTP/1.1 on 80 and TLS on 443 (ALPN http/1.1 only)
CDN = "cdn.site.test"       # a second host of the same kind
H2 = "h2.site.test"         # nghttpd: TLS with ALPN h2 only
REDIR = "redir.site.test"   # plain HTTP redirects to HTTPS
DOWN = "down.site.test"     # resolves, nothing listens
IDN = "bücher.test"         # an international name: the hosts file and the servers know it as
IDN_ASCII = "xn--bcher-kva.test"  # its ASCII form


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    if not WebNet.available():
        pytest.skip(WebNet.WHY_UNAVAILABLE)
    if not subprocess.run(["sh", "-c", "command -v nghttpd"], capture_output=True).returncode == 0:
        pytest.skip("needs nghttpd (nghttp2-server)")
    net = WebNet(tmp_path_factory.mktemp("web"), sites={
        SITE: {"http": True, "https": True},
        CDN: {"http": True, "https": True},
        H2: {"h2": True},
        REDIR: {"http": True, "https": True},
        DOWN: {},
        IDN_ASCII: {"http": True, "https": True},
    }, proxy=True)
    net.h2_file(H2, "/", "<html>h2</html>")
    yield net
    net.close()


def out(result):
    return result.stdout.decode()


# ----------------------------------------------------------------------------------------------
# web headers

HEADERS = [["X-Frame-Options", "DENY"], ["x-frame", "short"], ["set-cookie", "a=1"],
           ["Set-Cookie", "b=2"], ["Link", "</s.css>; rel=preload"], ["Server", "test"],
           ["X-Evil", "a\x1b[2Jb\x07c"]]


def test_headers_https_only_sorted_first_values_link_skipped(net):
    net.route(SITE, "/", headers=HEADERS, body="page")
    result = net.run("web", "headers", SITE)
    assert result.returncode == 0
    assert out(result) == (
        "== [ https ] ==\n"
        f"Secure: https://{SITE} | 200 OK | HTTP/1.1\n"
        "Content-Length 4\n"
        "Server test\n"
        "Set-Cookie a=1\n"
        "X-Evil a\\x1b[2Jb\\x07c\n"
        "X-Frame short\n"
        "X-Frame-Options DENY\n")


def test_headers_insecure_block_first_with_tabs_and_head_without_compression(net):
    net.route(SITE, "/", headers=HEADERS, body="page")
    net.clear_logs()
    result = net.run("web", "headers", "-i", SITE)
    lines = out(result).split("\n")
    assert lines[0] == f"Insecure: http://{SITE} | 200 OK | HTTP/1.1"
    assert lines[1:4] == ["Content-Length 4\t", "Server test\t", "Set-Cookie a=1\t"]
    assert "== [ https ] ==" in lines
    https = lines[lines.index("== [ https ] ==") + 1:]
    assert https[0] == f"Secure: https://{SITE} | 200 OK | HTTP/1.1"
    assert all(not line.endswith("\t") for line in https)
    requests = net.requests(SITE)
    assert [(r["scheme"], r["method"]) for r in requests] == [("http", "HEAD"), ("https", "HEAD")]
    assert not any(k.lower() == "accept-encoding" for r in requests for k, _ in r["headers"])


def test_headers_reason_phrase_and_any_status(net):
    net.route(SITE, "/gone", status=404, reason="Gone Fishing", headers=[["X-A", "1"]])
    net.route(SITE, "/bare", status=405, reason=None)
    assert out(net.run("web", "headers", f"{SITE}/gone")).split("\n")[1] == \
        f"Secure: https://{SITE}/gone | 404 Gone Fishing | HTTP/1.1"
    assert out(net.run("web", "headers", f"{SITE}/bare")).split("\n")[1] == \
        f"Secure: https://{SITE}/bare | 405 | HTTP/1.1"


def test_headers_http2_site_and_final_response_after_redirect(net):
    result = net.run("web", "headers", H2)
    lines = out(result).split("\n")
    assert lines[1] == f"Secure: https://{H2} | 200 OK | HTTP/2.0"
    names = [line.split(" ")[0] for line in lines[2:] if line]
    assert names == sorted(names) and "Content-Type" in names and "Server" in names

    net.route(REDIR, "/", scheme="http", status=301, reason="Moved Permanently",
              location=f"https://{REDIR}/")
    net.route(REDIR, "/", scheme="https", headers=[["X-Final", "yes"]])
    lines = out(net.run("web", "headers", "-i", f"http://{REDIR}")).split("\n")
    assert lines[0] == f"Insecure: http://{REDIR} | 200 OK | HTTP/1.1"
    assert "X-Final yes\t" in lines


def test_headers_redirect_limit(net):
    net.redirect_chain(SITE, 10, "/end")
    net.route(SITE, "/end", headers=[["X-End", "1"]])
    assert "X-End 1" in out(net.run("web", "headers", f"{SITE}/r1"))
    net.redirect_chain(SITE, 11, "/end")
    assert out(net.run("web", "headers", f"{SITE}/r1")) == (
        "== [ https ] ==\n\n"
        f"Error while fetching https://{SITE}/r1\n"
        "Server status: 302 Found\n")


def test_headers_failures(net):
    for host in (DOWN, "nowhere.test"):
        assert out(net.run("web", "headers", "-i", host)) == (
            f"\nError while fetching http://{host}\nServer status: No-Responce\n"
            "== [ https ] ==\n"
            f"\nError while fetching https://{host}\nServer status: No-Responce\n")
    assert out(net.run("web", "headers", "localhost")) == "Invalid URL\n"


def test_headers_trust_store_from_environment(net, tmp_path):
    net.route(SITE, "/", body="x")
    env = net.env()
    del env["SSL_CERT_FILE"]
    env["SSL_CERT_FILE"] = "/nonexistent/ca.pem"
    assert "Server status: No-Responce" in out(net.run("web", "headers", SITE, env=env))
    certs = tmp_path / "certs"
    certs.mkdir()
    (certs / "ca.pem").write_bytes(open(net.ca_file, "rb").read())
    subprocess.run(["openssl", "rehash", str(certs)], check=True, capture_output=True)
    env = net.env(SSL_CERT_DIR=str(certs))
    del env["SSL_CERT_FILE"]
    assert f"Secure: https://{SITE} | 200 OK" in out(net.run("web", "headers", SITE, env=env))


def test_headers_through_proxy_and_no_proxy(net):
    net.route(SITE, "/", body="x")
    net.clear_logs()
    result = net.run("web", "headers", "-i", SITE, env=net.env(proxy=True))
    assert f"Secure: https://{SITE} | 200 OK | HTTP/1.1" in out(result)
    assert net.proxy_log() == [{"method": "HEAD", "target": f"http://{SITE}/"},
                               {"method": "CONNECT", "target": f"{SITE}:443"}]
    net.clear_logs()
    net.run("web", "headers", "-i", SITE, env=net.env(proxy=True, no_proxy=SITE))
    assert net.proxy_log() == []


def test_headers_silent_server_stalls_only_for_the_time_limit(net):
    net.route(SITE, "/silent", hang=True, hang_seconds=40)
    start = time.monotonic()
    result = net.run("web", "headers", f"{SITE}/silent", timeout=60)
    elapsed = time.monotonic() - start
    assert out(result) == ("== [ https ] ==\n\n"
                           f"Error while fetching https://{SITE}/silent\n"
                           "Server status: No-Responce\n")
    assert 9 < elapsed < 30


# ----------------------------------------------------------------------------------------------
# web protocol

def test_protocol_http2_and_http11_sites(net):
    assert out(net.run("web", "protocol", H2)) == "HTTP/2.0\n"
    assert out(net.run("web", "protocol", f"https://{H2}/")) == "HTTP/2.0\n"
    net.route(SITE, "/", body="x")
    assert out(net.run("web", "protocol", SITE)) == "HTTP/1.1\n"


def test_protocol_probe_sends_nothing_to_a_server_without_h2(net):
    net.route(SITE, "/", body="x")
    net.clear_logs()
    assert out(net.run("web", "protocol", SITE)) == "HTTP/1.1\n"
    connections = net.connections(SITE)
    # The probe: a completed handshake that selected no protocol, and not a byte after it.
    probes = [c for c in connections if c["alpn"] is None]
    assert len(probes) == 1 and probes[0]["handshake"] and probes[0]["bytes"] == 0
    # The fallback GET is the only request the server saw.
    assert [(r["method"], r["alpn"]) for r in net.requests(SITE)] == [("GET", "http/1.1")]


def test_protocol_probe_offers_only_h2_and_goes_direct(net):
    log_before = net.h2_log(H2)
    net.clear_logs()
    assert out(net.run("web", "protocol", H2, env=net.env(proxy=True))) == "HTTP/2.0\n"
    offers = net.h2_log(H2)[len(log_before):]
    assert re.search(r"\[ALPN\] client offers:\n \* h2\n(?! \*)", offers), offers
    assert net.proxy_log() == []


def test_protocol_failures(net):
    assert out(net.run("web", "protocol", DOWN)).startswith(f'Get "https://{DOWN}:443": ')
    # Names outside the hosts file fail at the namespace's resolver, which has no DNS server.
    assert out(net.run("web", "protocol", "nowhere.test")).startswith("lookup nowhere.test: ")
    assert out(net.run("web", "protocol", f"{SITE}/page")).startswith(f"lookup {SITE}/page: ")
    result = net.run("web", "protocol", "localhost")
    assert result.returncode == 0 and result.stdout == b""


# ----------------------------------------------------------------------------------------------
# web size

PAGE = """<html><head>
<link rel="stylesheet" href="/s.css"><link rel="preload" href="/f.woff2" as="font">
<script src="https://cdn.site.test/j.js"></script><script src="/j.js"></script>
<style>@font-face { src: url('/f.woff2'), url(/g.ttf?v=2) }</style></head>
<body><img src="/a.png"><img class="x"
 src="/a.png"><img src="img/rel.png"><img src="/missing.png">
<img src="data:image/png;base64,AAAA"><img src="https://cdn.site.test/j.js"></body></html>"""


def size_routes(net):
    net.route(SITE, "/", body=PAGE, gzip=True)
    net.route(SITE, "/s.css", body="c" * 1500)
    net.route(SITE, "/f.woff2", body="f" * 20000)
    net.route(SITE, "/g.ttf?v=2", body="g" * 5)
    net.route(SITE, "/a.png", body="a" * 120000)
    net.route(SITE, "/j.js", body="j" * 7)
    net.route(SITE, "/missing.png", status=404, reason="Not Found", body="no such image")
    net.route(CDN, "/j.js", body="k" * 999)


def test_size_report_with_list(net):
    size_routes(net)
    net.clear_logs()
    result = net.run("web", "size", "-p", SITE)
    page = len(PAGE)
    total = page + 120000 + 10 + 13 + 999 + 20005 + 21500 + 999 + 7
    assert out(result) == (
        "]Images[\n"
        f"http://{SITE}/a.png 120000\n"
        f"http://{SITE}/img/rel.png 10\n"
        f"http://{SITE}/missing.png 13\n"
        "https://cdn.site.test/j.js 999\n"
        "\n]FONTS[\n"
        f"http://{SITE}/f.woff2 20000\n"
        f"http://{SITE}/g.ttf?v=2 5\n"
        "\n]CSS[\n"
        f"http://{SITE}/f.woff2 20000\n"
        f"http://{SITE}/s.css 1500\n"
        "\n]JS[\n"
        f"http://{SITE}/j.js 7\n"
        "https://cdn.site.test/j.js 999\n"
        "      Summary                          \n"
        "         Type        Files         Size\n"
        f"         HTML            1 {f'{page} B':>12}\n"
        "        FONTS            2        20 kB\n"
        "       Images            4       121 kB\n"
        "          CSS            2        22 kB\n"
        "           JS            2       1.0 kB\n"
        f"        Total             {total / 1000:.0f} kB\n"
        f"                          {total}\n")
    log = result.stderr.decode().splitlines()
    assert len(log) == 2, log
    assert all(re.fullmatch(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Server return non-200 status: "
                            r"404 Not Found", line) for line in log), log
    requests = net.requests()
    # The page once, compressed on the wire; every resource once per kind, by HEAD only.
    assert [r["method"] for r in requests].count("GET") == 1
    assert "gzip" in dict(requests[0]["headers"])["Accept-Encoding"]
    heads = [(r["site"], r["path"]) for r in requests if r["method"] == "HEAD"]
    assert heads.count((SITE, "/a.png")) == 1 and heads.count((SITE, "/f.woff2")) == 2


def test_size_without_list_and_empty_page(net):
    net.route(SITE, "/empty", body="<html></html>")
    assert out(net.run("web", "size", f"{SITE}/empty")) == (
        "]Images[\n\n]FONTS[\n\n]CSS[\n\n]JS[\n"
        "      Summary                          \n"
        "         Type        Files         Size\n"
        "         HTML            1         13 B\n"
        "        FONTS            0          0 B\n"
        "       Images            0          0 B\n"
        "          CSS            0          0 B\n"
        "           JS            0          0 B\n"
        "        Total             13 B\n"
        "                          13\n")


def test_size_resolves_references_as_a_browser_does(net):
    # A page below the root, reached through a redirect: every reference is resolved against the
    # URL that answered, or against the page's <base href>.
    page = """<link href="../_static/x.css"><img src="/img/a.png"><img src="img/b.png">
<script src="//cdn.site.test/x.js"></script><img src="?v=2"><img src="#top">
<img src="a b.png?x=1&amp;y=2"><img src="javascript:void(0)">"""
    net.route(SITE, "/old", status=301, reason="Moved Permanently", location="/docs/lib/re.html")
    net.route(SITE, "/docs/lib/re.html", body=page)
    net.route(SITE, "/docs/lib/re.html?v=2", body="v" * 2)
    for path, size in (("/docs/_static/x.css", 3), ("/img/a.png", 4), ("/docs/lib/img/b.png", 5),
                       ("/docs/lib/a%20b.png?x=1&y=2", 6)):
        net.route(SITE, path, body="r" * size)
    net.route(CDN, "/x.js", body="j" * 7)
    result = net.run("web", "size", "-p", f"http://{SITE}/old")
    assert out(result).split("      Summary")[0] == (
        "]Images[\n"
        f"http://{SITE}/docs/lib/a%20b.png?x=1&y=2 6\n"
        f"http://{SITE}/docs/lib/img/b.png 5\n"
        f"http://{SITE}/docs/lib/re.html {len(page)}\n"
        f"http://{SITE}/docs/lib/re.html?v=2 2\n"
        f"http://{SITE}/img/a.png 4\n"
        "\n]FONTS[\n"
        "\n]CSS[\n"
        f"http://{SITE}/docs/_static/x.css 3\n"
        "\n]JS[\n"
        "http://cdn.site.test/x.js 7\n")
    assert result.stderr == b""

    net.route(SITE, "/based", body='<head><BASE target="_top" HREF="https://cdn.site.test/b/">'
                                   '</head><img src="i.png"><script src="/x.js"></script>')
    net.route(CDN, "/b/i.png", body="i" * 8)
    listed = out(net.run("web", "size", "-p", f"http://{SITE}/based"))
    assert "]Images[\nhttps://cdn.site.test/b/i.png 8\n" in listed
    assert "]JS[\nhttps://cdn.site.test/x.js 7\n" in listed


def test_size_failures(net):
    assert out(net.run("web", "size", "localhost")) == "localhostis not a valid URL\n"
    assert out(net.run("web", "size", DOWN)).startswith(f'Error:  Get "http://{DOWN}": ')
    net.route(SITE, "/slow", hang=True, hang_seconds=40)
    start = time.monotonic()
    assert out(net.run("web", "size", f"{SITE}/slow")).startswith("Error:  ")
    assert time.monotonic() - start < 30


# ----------------------------------------------------------------------------------------------
# web tags

def test_tags_report(net):
    net.route(SITE, "/t", body="x UA-12345678-1 y UA-12345678-1 ua-12345678-2 UA-1234567-1\n"
                              "gtag('GTM-ABC123');\n")
    assert out(net.run("web", "tags", f"{SITE}/t")) == (
        " Google Analytics\n"
        "    UA-12345678-1\n"
        "    UA-12345678-1\n"
        "   Google AdSense\n"
        "          No Tags\n"
        "  Google Optimize\n"
        "       GTM-ABC123\n"
        "           Woopra\n"
        "          No Tags\n")


def test_tags_long_match_widens_the_column_and_error_pages_count(net):
    net.route(SITE, "/long", status=404, reason="Not Found",
              body="GTM-XYZ and then a long run of text up to the LAST\nwoopra.config\n")
    lines = out(net.run("web", "tags", f"{SITE}/long")).split("\n")
    match = "GTM-XYZ and then a long run of text up to the LAST"
    width = len(match) + 1
    assert lines[0] == "Google Analytics".rjust(width)
    assert lines[5] == match.rjust(width) and lines[7] == "woopra.config".rjust(width)


def test_tags_and_size_over_http2_and_through_the_proxy(net):
    net.h2_file(H2, "/tags.html", f"<img src='https://{H2}/i.png'> UA-11112222-3")
    net.h2_file(H2, "/i.png", "p" * 321)
    assert out(net.run("web", "tags", f"https://{H2}/tags.html")).split("\n")[1] == \
        "    UA-11112222-3"
    net.route(SITE, "/via", body="<img src='/p.png'> ca-pub-1234567890123456")
    net.route(SITE, "/p.png", body="q" * 55)
    net.clear_logs()
    env = net.env(proxy=True)
    assert "\n ca-pub-1234567890123456\n" in out(net.run("web", "tags", f"https://{SITE}/via",
                                                          env=env))
    assert f"https://{SITE}/p.png 55\n" in out(net.run("web", "size", "-p",
                                                        f"https://{SITE}/via", env=env))
    assert f"https://{H2}/i.png 321\n" in out(net.run("web", "size", "-p",
                                                       f"https://{H2}/tags.html"))
    # One tunnel for the page of web tags, one for the page and the image of web size.
    assert [entry["method"] for entry in net.proxy_log()] == ["CONNECT"] * 2


def test_tags_failures(net):
    result = net.run("web", "tags", "localhost")
    assert result.returncode == 0 and result.stdout == b""
    assert out(net.run("web", "tags", DOWN)).startswith(f'Get "http://{DOWN}": ')


LIMIT = 32 << 20  # how much of a page web tags and web size read


def test_tags_and_size_scan_the_first_32_mib(net, tmp_path):
    # 50 MB on one line, with binary bytes and invalid UTF-8: a tag and an image just inside the
    # bound are found, the ones past it are not.
    big = tmp_path / "big.html"
    chunk = bytes(range(256)).replace(b"\n", b" ") * 4096
    inside = b" UA-87654321-9 <img src='/in.png'>"
    with open(big, "wb") as f:
        while f.tell() < LIMIT - len(inside) - len(chunk):
            f.write(chunk)
        f.write(b"x" * (LIMIT - len(inside) - f.tell()))
        f.write(inside)
        f.write(b" UA-11111111-1 <img src='/out.png'> ")
        while f.tell() < 50 << 20:
            f.write(chunk)
    net.route(SITE, "/big", body_file=str(big))
    net.route(SITE, "/in.png", body="i" * 3)
    net.route(SITE, "/out.png", body="o" * 5)
    start = time.monotonic()
    text = out(net.run("web", "tags", f"{SITE}/big", timeout=120))
    assert "    UA-87654321-9\n" in text and "UA-11111111-1" not in text
    text = out(net.run("web", "size", "-p", f"{SITE}/big", timeout=120))
    assert f"]Images[\nhttp://{SITE}/in.png 3\n\n]FONTS[" in text
    assert f"                          {LIMIT + 3}\n" in text
    assert time.monotonic() - start < 60
    for command in ("size", "tags"):
        assert "first 32 MiB of the page" in net.run("web", command, "-h").stderr.decode()


def peak_memory(net, *args):
    """Runs zoze with the arguments inside the namespaces; its exit status and peak RSS in KiB."""
    script = ("import resource, subprocess, sys; p = subprocess.run(sys.argv[1:], "
              "stdout=subprocess.DEVNULL); "
              "print(p.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    result = net.exec([sys.executable, "-c", script, net.zoze, *args], timeout=120)
    status, kib = result.stdout.decode().split()
    return int(status), int(kib)


def test_an_endless_page_is_read_up_to_the_bound_in_little_memory(net):
    net.route(SITE, "/endless", endless=True, body="<p>UA-12345678-1 GTM-X\n" * 2000)
    net.route(SITE, "/dense", endless=True, body="GTM-A\n" * 10000)
    for command, path in (("tags", "/endless"), ("size", "/endless"), ("tags", "/dense")):
        status, kib = peak_memory(net, "web", command, f"{SITE}{path}")
        assert status == 0
        if "ASAN_OPTIONS" not in os.environ:  # the sanitizers' shadow and quarantine add their own
            assert kib < 100 * 1024, (command, path, kib)
# ----------------------------------------------------------------------------------------------
# International domain names go out in their ASCII form, whatever the locale.

def test_international_names_in_every_command(net, tmp_path):
    page = f"<img src='http://{IDN}/i.png'> UA-12345678-9"
    net.route(IDN_ASCII, "/", body=page, headers=[["X-Idn", "yes"]])
    net.route(IDN_ASCII, "/i.png", body="i" * 77)
    net.route(IDN_ASCII, "/f.bin", body="downloaded\n")
    for locale in ("C", "C.UTF-8"):
        env = net.env(LC_ALL=locale, LANG=locale)
        net.clear_logs()
        lines = out(net.run("web", "headers", IDN, env=env)).split("\n")
        assert lines[1] == f"Secure: https://{IDN} | 200 OK | HTTP/1.1" and "X-Idn yes" in lines
        assert "    UA-12345678-9\n" in out(net.run("web", "tags", f"https://{IDN}/", env=env))
        assert f"http://{IDN}/i.png 77\n" in out(net.run("web", "size", "-p", IDN, env=env))
        assert out(net.run("web", "protocol", IDN, env=env)) == "HTTP/1.1\n"
        result = net.run("network", "download", f"http://{IDN}/f.bin", env=env, cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        assert (tmp_path / "f.bin").read_text() == "downloaded\n"
        (tmp_path / "f.bin").unlink()
        hosts = {dict((k.lower(), v) for k, v in r["headers"])["host"] for r in net.requests()}
        assert hosts == {IDN_ASCII}
    # A redirect to the name written in UTF-8 is followed there too.
    location = f"http://{IDN}/".encode().decode("latin-1")  # the header's bytes as UTF-8
    net.route(SITE, "/to-idn", status=302, reason="Found", location=location)
    lines = out(net.run("web", "headers", "-i", f"{SITE}/to-idn", env=net.env(LC_ALL="C")))
    assert f"Insecure: http://{SITE}/to-idn | 200 OK | HTTP/1.1" in lines.split("\n"), lines
    assert "X-Idn yes\t" in lines.split("\n")
    # Through the proxy too: it is asked for the ASCII name.
    net.clear_logs()
    net.run("web", "headers", "-i", IDN, env=net.env(proxy=True, LC_ALL="C"))
    assert [e["target"] for e in net.proxy_log()] == [f"http://{IDN_ASCII}/", f"{IDN_ASCII}:443"]


# ----------------------------------------------------------------------------------------------
# The HTTP layer is loaded on first use.

def test_missing_libcurl_is_a_clear_error(net):
    library = subprocess.run(["sh", "-c", "readlink -f $(ldconfig -p | awk '/libcurl.so.4 / "
                              "&& /x86-64/ {print $NF; exit}')"], capture_output=True, text=True)
    path = library.stdout.strip()
    if not path:
        pytest.skip("libcurl.so.4 not found by ldconfig")
    script = f'mount --bind /dev/null "{path}" && "$0" web tags {SITE} && "$0" hash -t -s abc'
    result = net.exec(["unshare", "--mount", "sh", "-c", script, net.zoze])
    text = out(result)
    assert text.startswith("cannot load libcurl.so.4: ")
    # Commands that do not talk HTTP never touch the library.
    assert "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" in text
