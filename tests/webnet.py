"""Local web sites for the end-to-end tests, inside a network namespace of their own.

Everything runs in fresh network and mount namespaces (`unshare --net --mount`), so no request of a
test can leave the machine: only the loopback interface exists, /etc/hosts is a bind-mounted file
that maps the test's host names to addresses in 127.0.0.0/8, and /etc/resolv.conf points at a
loopback address where no DNS server runs (any other name fails at once).

Usage (from a test module in tests/):

    from webnet import WebNet, TestCA

    @pytest.fixture(scope="module")
    def net(tmp_path_factory):
        if not WebNet.available():
            pytest.skip(WebNet.WHY_UNAVAILABLE)
        net = WebNet(tmp_path_factory.mktemp("web"), sites={
            "www.site.test": {"http": True, "https": True},   # HTTP/1.1 on 80, TLS on 443
            "h2.site.test": {"h2": True},                       # nghttpd: TLS on 443, h2 only
            "old.site.test": {"https": True},                   # TLS, ALPN http/1.1 only
            "down.site.test": {},                               # resolves, nothing listens
        }, proxy=True)
        yield net
        net.close()

    net.route("www.site.test", "/", body="<html>...</html>", headers=[["X-A", "1"]])
    result = net.run("web", "headers", "www.site.test")          # zoze inside the namespace
    result = net.run("web", "size", "x", env=net.env(proxy=True)) # through the forward proxy
    net.requests("www.site.test")                                 # what the servers received

Sites. Each name gets an address of its own (127.0.0.10, .11, ...), so every site can listen on
the standard ports: "http" serves plain HTTP/1.1 on port 80, "https" TLS on 443 (ALPN offers
http/1.1 only, so it is also the site that does not speak HTTP/2), "h2" runs Debian's nghttpd on
443 (ALPN h2 only; it serves files: see `h2_file`). A site with none of them resolves but refuses
every connection ("a site that is down"). Both plain and TLS servers keep connections alive.

Certificates. `TestCA` makes a CA and one server certificate for every site name (and 127.0.0.1)
with the openssl command at test time. `net.ca_file` is the CA's PEM file; `net.env()` sets
SSL_CERT_FILE to it, which zoze's HTTP layer honours as OpenSSL-based tools do.

Scripted answers. `net.route(host, path, ...)` sets how the plain and TLS servers answer a path
(query included) of one site; it takes effect for the next request. Keywords:
    status=200, reason="OK" (None: no reason phrase), headers=[[name, value], ...] (sent as given,
    repeats kept), head_headers=[...] (sent instead of headers in answer to HEAD), body=str|bytes, body_file=path (served from a file, for large pages),
    gzip=True (compress the body when the request accepts gzip), delay=seconds (wait before
    answering), hang=True (read the request, never answer), scheme="http"|"https" (only that
    scheme; otherwise both), location=URL (adds a Location header; use with status=301/302),
    ranges=True (sends "Accept-Ranges: bytes" and answers "Range: bytes=N-" with 206 and the
    rest of the body; with If-Range only when that names the ETag or Last-Modified of headers),
    length=False (no Content-Length: the body ends when the connection closes), cut=N
    (announces the whole body but sends only its first N bytes, then closes), rate=bytes per
    second (sends the body in 16 KiB pieces at that rate), endless=True (no Content-Length; the
    body is sent again and again until the client goes away).
Content-Length is added unless the headers carry one (or length=False). A path without a route answers
"404 Not Found". `net.redirect_chain(host, n, final)` sets /r1 ... /rn redirecting one to the next.

Logs. `net.requests(host=None)` lists what the plain and TLS servers received, in order: dicts
with site, scheme, method, path, headers (list of [name, value]), conn (connection number) and
alpn. `net.connections(host=None)` lists the finished connections of those servers: dicts with
site, scheme, conn, alpn (the protocol the TLS handshake selected, or None), handshake (True for
a completed TLS handshake) and bytes (how many bytes the client sent after the handshake). `net.proxy_log()` lists the
proxy's requests as dicts with method and target ("CONNECT www.site.test:443" has target
"www.site.test:443"). `net.h2_log(host)` is nghttpd's verbose log text.

Proxy. With proxy=True a forward proxy listens on proxy.test (127.0.0.2) port 3128: CONNECT
tunnels and absolute-form plain HTTP requests. `net.env(proxy=True)` sets http_proxy and
https_proxy to it.

Running programs inside. `net.run(*args, env=None, timeout=60)` runs zoze (ZOZE_BIN), and
`net.exec(argv, env=None, timeout=60)` any program, in the namespaces; both return a
subprocess.CompletedProcess with bytes output. Without env, `net.env()` is used: the caller's
environment without proxy variables, plus SSL_CERT_FILE.
"""
import gzip as gzip_module
import json
import os
import select
import socket
import ssl
import subprocess
import sys
import threading
import time

import netns
from netns import NamespacedServer

HERE = os.path.dirname(os.path.abspath(__file__))
PROXY_NAME = "proxy.test"
PROXY_ADDRESS = "127.0.0.2"
PROXY_PORT = 3128
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                   "ALL_PROXY", "no_proxy", "NO_PROXY")


class TestCA:
    """A certificate authority and one server certificate for the given names, made with the
    openssl command in `directory`: ca.pem (the CA, for SSL_CERT_FILE), server.pem, server.key."""

    def __init__(self, directory, names):
        self.directory = str(directory)
        self.ca_file = os.path.join(self.directory, "ca.pem")
        self.cert_file = os.path.join(self.directory, "server.pem")
        self.key_file = os.path.join(self.directory, "server.key")
        ca_key = os.path.join(self.directory, "ca.key")
        csr = os.path.join(self.directory, "server.csr")
        ext = os.path.join(self.directory, "server.ext")
        sans = ",".join([f"DNS:{n}" for n in names] + ["IP:127.0.0.1"])
        netns.write_file(ext, f"subjectAltName={sans}\nbasicConstraints=CA:FALSE\n"
                         "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")

        def openssl(*args):
            subprocess.run(["openssl", *args], check=True, capture_output=True)

        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", ca_key, "-out", self.ca_file, "-days", "2",
                "-subj", "/CN=zoze test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", self.key_file, "-out", csr, "-subj", f"/CN={names[0]}")
        openssl("x509", "-req", "-in", csr, "-CA", self.ca_file, "-CAkey", ca_key,
                "-CAcreateserial", "-out", self.cert_file, "-days", "2", "-extfile", ext)


class WebNet:
    """The sites, the proxy and their logs in fresh namespaces; see the module's docstring."""

    WHY_UNAVAILABLE = "needs root, unshare, nsenter, ip and openssl for a network namespace"

    def __init__(self, directory, sites, proxy=False, zoze=None):
        self.directory = str(directory)
        self.sites = dict(sites)
        self.zoze = os.path.abspath(zoze or os.environ.get("ZOZE_BIN") or
                                    os.path.join(HERE, "..", "build", "zoze"))
        self.ca = TestCA(os.path.join(self.directory), list(self.sites) + [PROXY_NAME])
        self.ca_file = self.ca.ca_file
        self.addresses = {name: f"127.0.0.{10 + i}" for i, name in enumerate(self.sites)}
        config = {"sites": {name: dict(spec, address=self.addresses[name])
                            for name, spec in self.sites.items()},
                  "proxy": bool(proxy), "cert": self.ca.cert_file, "key": self.ca.key_file}
        netns.write_file(os.path.join(self.directory, "config.json"), config)
        self._routes = {}
        self._save_routes()
        self.server = NamespacedServer(
            [sys.executable, os.path.abspath(__file__), "serve", self.directory],
            "web test sites")

    @staticmethod
    def available():
        return netns.available("ip", "openssl")

    # Scripted answers.

    def route(self, host, path, **answer):
        scheme = answer.pop("scheme", None)
        key = f"{scheme}://{host}{path}" if scheme else f"{host}{path}"
        self._routes[key] = answer
        self._save_routes()

    def redirect_chain(self, host, count, final, status=302):
        """/r1 redirects to /r2 ... /r<count> redirects to `final` (a URL or a path)."""
        for i in range(1, count + 1):
            target = f"/r{i + 1}" if i < count else final
            self.route(host, f"/r{i}", status=status, reason="Found" if status == 302 else None,
                       location=target)

    def h2_file(self, host, path, body):
        """Puts a file that the h2-only site `host` serves at `path`."""
        netns.write_file(os.path.join(self.directory, "h2-" + host, path.lstrip("/") or "index.html"),
                         body)

    def _save_routes(self):
        netns.write_file(os.path.join(self.directory, "routes.json"), self._routes)

    # Logs.

    def _read_log(self, name):
        path = os.path.join(self.directory, name)
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def requests(self, host=None):
        return [r for r in self._read_log("requests.log") if host is None or r["site"] == host]

    def connections(self, host=None, settle=0.3):
        # A connection is logged when it closes; give the servers a moment after zoze exits.
        time.sleep(settle)
        return [c for c in self._read_log("connections.log") if host is None or c["site"] == host]

    def proxy_log(self):
        return self._read_log("proxy.log")

    def h2_log(self, host):
        path = os.path.join(self.directory, f"nghttpd-{host}.log")
        with open(path, errors="replace") as f:
            return f.read()

    def clear_logs(self):
        for name in ("requests.log", "connections.log", "proxy.log"):
            path = os.path.join(self.directory, name)
            if os.path.exists(path):
                os.truncate(path, 0)

    # Running programs inside the namespaces.

    def env(self, proxy=False, **extra):
        env = {k: v for k, v in os.environ.items() if k not in PROXY_VARIABLES}
        env["SSL_CERT_FILE"] = self.ca_file
        if proxy:
            env["http_proxy"] = env["https_proxy"] = f"http://{PROXY_NAME}:{PROXY_PORT}"
        env.update(extra)
        return env

    def exec(self, argv, env=None, timeout=60, stdin=None, cwd=None):
        return self.server.exec(argv, env=env or self.env(), timeout=timeout, stdin=stdin,
                                cwd=cwd)

    def run(self, *args, env=None, timeout=60, cwd=None):
        return self.exec([self.zoze, *args], env=env, timeout=timeout, cwd=cwd)

    def command(self, *args, cwd=None):
        """The command line that runs zoze with the arguments inside the namespaces."""
        return self.server.command([self.zoze, *args], cwd)

    def close(self):
        self.server.close()


# ---------------------------------------------------------------------------------------------
# The servers, run as `unshare --net --mount python3 webnet.py serve DIR` inside the namespaces.

class _Logs:
    def __init__(self, directory):
        self.directory = directory
        self.lock = threading.Lock()
        self.counter = 0

    def next_conn(self):
        with self.lock:
            self.counter += 1
            return self.counter

    def write(self, name, record):
        with self.lock, open(os.path.join(self.directory, name), "a") as f:
            f.write(json.dumps(record) + "\n")


class _CountingReader:
    """Reads from a socket and counts the bytes."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""
        self.count = 0

    def fill(self):
        data = self.sock.recv(65536)
        self.count += len(data)
        self.buffer += data
        return bool(data)

    def read_head(self):
        """The request head (up to the blank line), or None when the peer closed."""
        while b"\r\n\r\n" not in self.buffer:
            if len(self.buffer) > 1 << 20 or not self.fill():
                return None
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        return head

    def skip(self, n):
        while len(self.buffer) < n:
            if not self.fill():
                break
        self.buffer = self.buffer[n:]


def _answer(directory, site, scheme, method, path, headers):
    with open(os.path.join(directory, "routes.json")) as f:
        routes = json.load(f)
    route = routes.get(f"{scheme}://{site}{path}") or routes.get(f"{site}{path}")
    if route is None:
        return {"status": 404, "reason": "Not Found", "body": "not found\n"}
    return route


def _range_start(request_headers):
    """N of a "Range: bytes=N-" request header, or None."""
    for k, v in request_headers:
        if k.lower() == "range" and v.startswith("bytes=") and v.endswith("-"):
            try:
                return int(v[6:-1])
            except ValueError:
                return None
    return None


def _response_bytes(route, method, request_headers):
    status = route.get("status", 200)
    reason = route.get("reason", "OK" if status == 200 else None)
    headers = [list(h) for h in route.get("head_headers" if method == "HEAD" and
                                          "head_headers" in route else "headers", [])]
    if route.get("ranges"):
        headers.append(["Accept-Ranges", "bytes"])
    if "location" in route:
        headers.append(["Location", route["location"]])
    if "body_file" in route:
        with open(route["body_file"], "rb") as f:
            body = f.read()
    else:
        body = route.get("body", "")
        body = body.encode() if isinstance(body, str) else bytes(body)
    accept = ",".join(v for k, v in request_headers if k.lower() == "accept-encoding")
    if route.get("gzip") and "gzip" in accept:
        body = gzip_module.compress(body)
        headers.append(["Content-Encoding", "gzip"])
    start = _range_start(request_headers) if route.get("ranges") else None
    if_range = next((v for k, v in request_headers if k.lower() == "if-range"), None)
    if if_range is not None:
        # RFC 9110 13.1.5: the range only for the version named, by strong ETag or date.
        current = [v for k, v in headers if k.lower() in ("etag", "last-modified")
                   and not v.startswith("W/")]
        if if_range not in current:
            start = None
    if start is not None and status == 200 and start < len(body):
        headers.append(["Content-Range", f"bytes {start}-{len(body) - 1}/{len(body)}"])
        status, reason, body = 206, "Partial Content", body[start:]
    if route.get("length", True) is False or route.get("endless"):
        headers.append(["Connection", "close"])
    elif not any(k.lower() == "content-length" for k, _ in headers):
        headers.append(["Content-Length", str(len(body))])
    line = f"HTTP/1.1 {status}" + (f" {reason}" if reason is not None else "")
    head = line + "\r\n" + "".join(f"{k}: {v}\r\n" for k, v in headers) + "\r\n"
    return head.encode("latin-1"), (b"" if method == "HEAD" else body)


def _serve_connection(sock, directory, site, scheme, logs, context):
    conn = logs.next_conn()
    alpn = None
    reader = None
    handshake = False
    try:
        if context is not None:
            sock = context.wrap_socket(sock, server_side=True)
            alpn = sock.selected_alpn_protocol()
            handshake = True
        reader = _CountingReader(sock)
        while True:
            head = reader.read_head()
            if head is None:
                break
            lines = head.decode("latin-1").split("\r\n")
            parts = lines[0].split(" ")
            if len(parts) != 3:
                break
            method, path, version = parts
            headers = [[k.strip(), v.strip()] for k, _, v in (l.partition(":") for l in lines[1:])]
            logs.write("requests.log", {"site": site, "scheme": scheme, "method": method,
                                        "path": path, "version": version, "headers": headers,
                                        "conn": conn, "alpn": alpn})
            length = next((int(v) for k, v in headers if k.lower() == "content-length"), 0)
            reader.skip(length)
            route = _answer(directory, site, scheme, method, path, headers)
            if route.get("hang"):
                time.sleep(route.get("hang_seconds", 60))
                break
            if route.get("delay"):
                time.sleep(route["delay"])
            head_bytes, body = _response_bytes(route, method, headers)
            if method != "HEAD" and "cut" in route:
                body = body[:route["cut"]]
            if method != "HEAD" and route.get("endless"):
                sock.sendall(head_bytes)
                chunk = body * max(1, 65536 // max(1, len(body)))
                while True:
                    sock.sendall(chunk)
            if method != "HEAD" and route.get("rate"):
                sock.sendall(head_bytes)
                piece = 16384
                for i in range(0, len(body), piece):
                    sock.sendall(body[i:i + piece])
                    time.sleep(piece / route["rate"])
            else:
                sock.sendall(head_bytes + body)
            if method != "HEAD" and ("cut" in route or route.get("length", True) is False):
                break
            if any(k.lower() == "connection" and v.lower() == "close" for k, v in headers):
                break
    except (OSError, ssl.SSLError, ValueError):
        pass
    finally:
        logs.write("connections.log", {"site": site, "scheme": scheme, "conn": conn,
                                       "alpn": alpn, "handshake": handshake,
                                       "bytes": reader.count if reader else 0})
        try:
            sock.close()
        except OSError:
            pass


def _listen(address, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, port))
    s.listen(128)
    return s


def _accept_loop(listener, handler):
    while True:
        sock, _ = listener.accept()
        threading.Thread(target=handler, args=(sock,), daemon=True).start()


def _pipe(a, b):
    try:
        while True:
            readable, _, _ = select.select([a, b], [], [], 120)
            if not readable:
                return
            for s in readable:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        pass


def _proxy_connection(sock, logs):
    try:
        reader = _CountingReader(sock)
        head = reader.read_head()
        if head is None:
            return
        lines = head.decode("latin-1").split("\r\n")
        method, target, version = lines[0].split(" ")
        logs.write("proxy.log", {"method": method, "target": target})
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            upstream = socket.create_connection((host, int(port)), timeout=10)
            upstream.settimeout(None)
            sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if reader.buffer:
                upstream.sendall(reader.buffer)
            _pipe(sock, upstream)
            upstream.close()
            return
        # An absolute-form request: forwarded in origin form, one request per connection.
        rest = target.split("://", 1)[1]
        hostport, _, path = rest.partition("/")
        host, _, port = hostport.partition(":")
        upstream = socket.create_connection((host, int(port or 80)), timeout=10)
        kept = [l for l in lines[1:] if not l.lower().startswith(("connection:",
                                                                 "proxy-connection:"))]
        request = "\r\n".join([f"{method} /{path} {version}", *kept, "Connection: close"])
        upstream.sendall(request.encode("latin-1") + b"\r\n\r\n" + reader.buffer)
        while True:
            data = upstream.recv(65536)
            if not data:
                break
            sock.sendall(data)
        upstream.close()
    except (OSError, ValueError):
        try:
            sock.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
        except OSError:
            pass
    finally:
        sock.close()


def _die_with_parent():
    import ctypes
    ctypes.CDLL(None).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL


def serve(directory):
    with open(os.path.join(directory, "config.json")) as f:
        config = json.load(f)
    netns.isolate(directory, [(PROXY_ADDRESS, PROXY_NAME)] +
                  [(site["address"], name) for name, site in config["sites"].items()])

    logs = _Logs(directory)
    children = []
    for name, site in config["sites"].items():
        address = site["address"]
        if site.get("http"):
            listener = _listen(address, 80)
            handler = (lambda n: lambda s: _serve_connection(s, directory, n, "http", logs,
                                                             None))(name)
            threading.Thread(target=_accept_loop, args=(listener, handler), daemon=True).start()
        if site.get("https"):
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(config["cert"], config["key"])
            context.set_alpn_protocols(site.get("alpn", ["http/1.1"]))
            listener = _listen(address, 443)
            handler = (lambda n, c: lambda s: _serve_connection(s, directory, n, "https", logs,
                                                                c))(name, context)
            threading.Thread(target=_accept_loop, args=(listener, handler), daemon=True).start()
        if site.get("h2"):
            htdocs = os.path.join(directory, "h2-" + name)
            os.makedirs(htdocs, exist_ok=True)
            log = open(os.path.join(directory, f"nghttpd-{name}.log"), "w")
            children.append(subprocess.Popen(
                ["nghttpd", "-v", "-a", address, "-d", htdocs, "443", config["key"],
                 config["cert"]],
                stdout=log, stderr=subprocess.STDOUT, preexec_fn=_die_with_parent))
    if config.get("proxy"):
        listener = _listen(PROXY_ADDRESS, PROXY_PORT)
        threading.Thread(target=_accept_loop,
                         args=(listener, lambda s: _proxy_connection(s, logs)),
                         daemon=True).start()
    # Wait until every nghttpd listens.
    deadline = time.time() + 10
    for name, site in config["sites"].items():
        if not site.get("h2"):
            continue
        while time.time() < deadline:
            try:
                socket.create_connection((site["address"], 443), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
    print("ready", flush=True)
    try:
        while True:
            time.sleep(3600)
    finally:
        for child in children:
            child.kill()


if __name__ == "__main__" and len(sys.argv) == 3 and sys.argv[1] == "serve":
    serve(sys.argv[2])
