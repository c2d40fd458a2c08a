"""A server script started in fresh network and mount namespaces, and programs run inside them.

`NamespacedServer([sys.executable, script, args...], "what")` runs the command under
`unshare --net --mount` and waits until it prints "ready" on its standard output (the script
brings up loopback, binds its /etc/hosts and starts listening before it does); with
`inside=server` it runs in the namespaces of that running server instead. `exec(argv)` runs
a program in the same namespaces with nsenter, in the caller's working directory (or `cwd`), and
`command(argv)` is its command line for other ways of starting it; `close()` ends the server.
`available(tools)` is true when the tests can make namespaces here (root, unshare, nsenter and the
given tools).
The server script calls `isolate(directory, hosts)` first, inside the namespaces.
`write_file(path, data)` is how tests and servers hand each other files: written whole under a
temporary name and renamed, so that a server reading it never sees half of it; `read_lines(path)`
reads back what one appends, a record a line.
"""
import json
import os
import select
import shutil
import subprocess


def write_file(path, data):
    """Writes `data` (text, bytes, or anything else as JSON) to `path` whole: under PATH.new,
    then renamed into place. Makes the missing parent directories."""
    if not isinstance(data, (str, bytes)):
        data = json.dumps(data)
    if isinstance(data, str):
        data = data.encode()
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path + ".new", "wb") as f:
        f.write(data)
    os.replace(path + ".new", path)


def read_lines(path):
    """The non-empty lines of a file that a server or a test appends to; none while it does not
    exist yet."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line for line in f.read().splitlines() if line.strip()]


def available(*tools):
    return bool(os.geteuid() == 0 and
                all(shutil.which(t) for t in ("unshare", "nsenter", *tools)))


class NamespacedServer:
    def __init__(self, argv, what, timeout=20, inside=None):
        # With `inside` (another NamespacedServer) the command joins that server's namespaces.
        if inside is not None:
            prefix = ["nsenter", "--target", str(inside.process.pid), "--net", "--mount"]
        else:
            prefix = ["unshare", "--net", "--mount"]
        self.process = subprocess.Popen([*prefix, *argv],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        line = self.process.stdout.readline() if ready else b""
        if line.strip() != b"ready":
            self.close()
            raise RuntimeError(f"{what} did not start: " +
                               self.process.stderr.read().decode(errors="replace"))

    def command(self, argv, cwd=None):
        """The command line that runs argv inside the namespaces, in `cwd` (entering the mount
        namespace would otherwise start it in "/")."""
        return ["nsenter", "--target", str(self.process.pid), "--net", "--mount",
                f"--wd={cwd or os.getcwd()}", *argv]

    def exec(self, argv, env=None, timeout=60, stdin=None, cwd=None):
        """Runs argv inside the namespaces; returns the CompletedProcess with bytes output."""
        return subprocess.run(self.command(argv, cwd), capture_output=True, env=env,
                              timeout=timeout, input=stdin)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


def isolate(directory, hosts):
    """Run by the server script inside its namespaces: brings loopback up and binds a private
    /etc/hosts (localhost plus each (address, names) pair of `hosts`) and a resolv.conf that
    points at loopback, where no DNS server runs, so no name can be looked up outside."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    hosts_file = os.path.join(directory, "hosts")
    with open(hosts_file, "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n")
        for address, names in hosts:
            f.write(f"{address} {names}\n")
    resolv = os.path.join(directory, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
    subprocess.run(["mount", "--bind", hosts_file, "/etc/hosts"], check=True)
    subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)
