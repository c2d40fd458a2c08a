"""A server script started in fresh network and mount namespaces, and programs run inside them.

`NamespacedServer([sys.executable, script, args...], "what")` runs the command under
`unshare --net --mount` and waits until it prints "ready" on its standard output (the script
brings up loopback, binds its /etc/hosts and starts listening before it does). `exec(argv)` runs
a program in the same namespaces with nsenter; `close()` ends the server. `available(tools)` is
true when the tests can make namespaces here (root, unshare, nsenter and the given tools).
"""
import os
import select
import shutil
import subprocess


def available(*tools):
    return bool(os.geteuid() == 0 and
                all(shutil.which(t) for t in ("unshare", "nsenter", *tools)))


class NamespacedServer:
    def __init__(self, argv, what, timeout=20):
        self.process = subprocess.Popen(["unshare", "--net", "--mount", *argv],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        line = self.process.stdout.readline() if ready else b""
        if line.strip() != b"ready":
            self.close()
            raise RuntimeError(f"{what} did not start: " +
                               self.process.stderr.read().decode(errors="replace"))

    def exec(self, argv, env=None, timeout=60, stdin=None):
        """Runs argv inside the namespaces; returns the CompletedProcess with bytes output."""
        command = ["nsenter", "--target", str(self.process.pid), "--net", "--mount", *argv]
        return subprocess.run(command, capture_output=True, env=env, timeout=timeout,
                              input=stdin)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
