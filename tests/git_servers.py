"""Git servers on loopback for the git tests and bench/git: `git daemon` for git://, a small
HTTP server that runs `git http-backend` as a CGI program for smart HTTP, and OpenSSH's sshd in
a network namespace of its own for ssh://.

    python3 git_servers.py http ROOT      serves ROOT over HTTP and prints the base URL, until killed
    python3 git_servers.py daemon ROOT    the same with git daemon
"""
import contextlib
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process=None, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            raise RuntimeError("server exited with status %d" % process.returncode)
        with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", port), 0.2):
            return
        time.sleep(0.05)
    raise RuntimeError("server did not listen on port %d" % port)


@contextlib.contextmanager
def git_daemon(root):
    """Serves every repository under ROOT at git://127.0.0.1:PORT/NAME; yields the base URL."""
    port = free_port()
    daemon = subprocess.Popen(
        ["git", "daemon", "--reuseaddr", "--export-all", "--informative-errors",
         "--base-path=" + str(root), "--listen=127.0.0.1", "--port=%d" % port, str(root)],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_port(port, daemon)
        yield "git://127.0.0.1:%d" % port
    finally:
        daemon.terminate()
        daemon.wait()


def _read_body(handler):
    if handler.headers.get("Transfer-Encoding", "").lower() == "chunked":
        body = b""
        while True:
            size = int(handler.rfile.readline().split(b";")[0], 16)
            if size == 0:
                while handler.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                return body
            body += handler.rfile.read(size)
            handler.rfile.readline()
    return handler.rfile.read(int(handler.headers.get("Content-Length") or 0))


class _BackendHandler(BaseHTTPRequestHandler):
    """Hands each request to `git http-backend` and streams its answer back."""
    root = None

    def log_message(self, *args):
        pass

    def _run_backend(self):
        body = _read_body(self) if self.command == "POST" else b""
        path, _, query = self.path.partition("?")
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "GIT_PROJECT_ROOT": str(self.root),
            "GIT_HTTP_EXPORT_ALL": "1",
            "REQUEST_METHOD": self.command,
            "PATH_INFO": path,
            "QUERY_STRING": query,
            "CONTENT_TYPE": self.headers.get("Content-Type", ""),
            "CONTENT_LENGTH": str(len(body)),
            "REMOTE_ADDR": self.client_address[0],
            "GATEWAY_INTERFACE": "CGI/1.1",
            "SERVER_PROTOCOL": "HTTP/1.0",
        }
        for header, variable in (("Content-Encoding", "HTTP_CONTENT_ENCODING"),
                                 ("Git-Protocol", "HTTP_GIT_PROTOCOL")):
            if self.headers.get(header):
                env[variable] = self.headers[header]
        backend = subprocess.Popen(["git", "http-backend"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        feeder = threading.Thread(target=self._feed, args=(backend.stdin, body))
        feeder.start()
        status, headers = 200, []
        for line in iter(backend.stdout.readline, b""):
            line = line.rstrip(b"\r\n")
            if not line:
                break
            name, _, value = line.decode("latin-1").partition(":")
            if name.lower() == "status":
                status = int(value.split()[0])
            else:
                headers.append((name, value.strip()))
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        shutil.copyfileobj(backend.stdout, self.wfile, 1 << 16)
        feeder.join()
        backend.wait()

    @staticmethod
    def _feed(pipe, body):
        with contextlib.suppress(BrokenPipeError):
            pipe.write(body)
        with contextlib.suppress(BrokenPipeError):
            pipe.close()

    do_GET = _run_backend
    do_POST = _run_backend


@contextlib.contextmanager
def git_http(root):
    """Serves every repository under ROOT at http://127.0.0.1:PORT/NAME; yields the base URL."""
    handler = type("Handler", (_BackendHandler,), {"root": root})
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield "http://127.0.0.1:%d" % server.server_address[1]
    finally:
        server.shutdown()
        server.server_close()


SSH_PORT = 2222


def make_ssh_key(path, kind="ed25519"):
    """A throwaway key pair at PATH and PATH.pub; returns the public key line."""
    subprocess.run(["ssh-keygen", "-q", "-t", kind, "-N", "", "-C", "test", "-f", str(path)],
                   check=True, stdin=subprocess.DEVNULL)
    with open(str(path) + ".pub") as f:
        return f.read().strip()


@contextlib.contextmanager
def sshd(directory, authorized_key):
    """OpenSSH's sshd on 127.0.0.1:SSH_PORT inside fresh network and mount namespaces, with a
    throwaway host key, letting the calling user in with AUTHORIZED_KEY only; it runs
    git-upload-pack for the repositories, named by their absolute paths. Yields the running
    NamespacedServer (exec runs programs beside it) and the host key's public line."""
    from netns import NamespacedServer
    host_key = make_ssh_key(os.path.join(directory, "host_key"))
    authorized = os.path.join(directory, "authorized_keys")
    with open(authorized, "w") as f:
        f.write(authorized_key + "\n")
    config = os.path.join(directory, "sshd_config")
    with open(config, "w") as f:
        f.write("\n".join([
            "ListenAddress 127.0.0.1", "Port %d" % SSH_PORT,
            "HostKey " + os.path.join(directory, "host_key"),
            "AuthorizedKeysFile " + authorized, "StrictModes no", "UsePAM no",
            "PasswordAuthentication no", "KbdInteractiveAuthentication no",
            "PermitRootLogin prohibit-password", "PidFile none", "LogLevel ERROR", ""]))
    # sshd wants its privilege separation directory under /run: a private /run here. sshd
    # replaces the shell, so that ending the server ends sshd; a helper says "ready" once it
    # listens.
    script = ("ip link set lo up && mount -t tmpfs tmpfs /run && mkdir -m 755 /run/sshd || exit 1; "
              "{ for i in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/%d) 2>/dev/null && break; "
              "sleep 0.05; done; echo ready; } & exec /usr/sbin/sshd -D -e -f \"$0\"" % SSH_PORT)
    server = NamespacedServer(["bash", "-c", script, config], "sshd")
    try:
        yield server, host_key
    finally:
        server.close()


@contextlib.contextmanager
def silent_server():
    """A TCP server that accepts connections and never answers; yields its port."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    held = []
    stop = threading.Event()

    def accept():
        listener.settimeout(0.1)
        while not stop.is_set():
            with contextlib.suppress(OSError):
                held.append(listener.accept()[0])

    thread = threading.Thread(target=accept, daemon=True)
    thread.start()
    try:
        yield listener.getsockname()[1]
    finally:
        stop.set()
        thread.join()
        for connection in held:
            connection.close()
        listener.close()


if __name__ == "__main__" and len(sys.argv) == 3 and sys.argv[1] in ("http", "daemon"):
    import signal
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with (git_http if sys.argv[1] == "http" else git_daemon)(sys.argv[2]) as url:
        print(url, flush=True)
        threading.Event().wait()
