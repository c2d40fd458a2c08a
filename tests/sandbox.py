"""Private mount namespaces for the installers' end-to-end tests.

`Sandbox(directory)` prepares, under `directory`: `local` (bind-mounted over /usr/local), `home`
(bind-mounted over the home directory of the user the program runs as), `work` (the working
directory) and an overlay over /usr/bin whose writes land in `usr-bin` (so a profile can "install"
into /usr/bin without touching the machine's). `sandbox.argv(argv)` wraps a command so that it
runs in a fresh mount namespace (`unshare --mount`, private propagation) with those mounts in
place; run it with WebNet's `exec` to have the test sites as well. The mounts vanish with the
process; the directories stay for the test to inspect. `small_mounts_work()` tells whether a test
can mount a small tmpfs of its own (the full-disk tests).
"""
import os
import pwd
import shutil
import subprocess

SCRIPT = r"""
set -e
mount --bind "$ZT_LOCAL" /usr/local
mount --bind "$ZT_HOME" "$ZT_REAL_HOME"
mount -t overlay overlay -o "lowerdir=/usr/bin,upperdir=$ZT_BIN,workdir=$ZT_BIN_WORK" /usr/bin
cd "$ZT_WORK"
exec "$@"
"""


def small_mounts_work():
    """True when a test may mount a small tmpfs in a mount namespace of its own (root, unshare)."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return False
    probe = subprocess.run(["unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs /mnt"],
                           capture_output=True)
    return probe.returncode == 0


class Sandbox:
    def __init__(self, directory, uid=None):
        self.directory = str(directory)
        self.uid = os.geteuid() if uid is None else uid
        self.real_home = pwd.getpwuid(self.uid).pw_dir
        self.local = os.path.join(self.directory, "local")
        self.home = os.path.join(self.directory, "home")
        self.work = os.path.join(self.directory, "work")
        self.usr_bin = os.path.join(self.directory, "usr-bin")
        self._bin_work = os.path.join(self.directory, "usr-bin-work")
        for path in (self.local, self.home, self.work, self.usr_bin, self._bin_work):
            os.makedirs(path, exist_ok=True)

    @staticmethod
    def available():
        return os.geteuid() == 0 and bool(shutil.which("unshare"))

    def argv(self, argv):
        return ["env", f"ZT_LOCAL={self.local}", f"ZT_HOME={self.home}",
                f"ZT_REAL_HOME={self.real_home}", f"ZT_BIN={self.usr_bin}",
                f"ZT_BIN_WORK={self._bin_work}", f"ZT_WORK={self.work}",
                "unshare", "--mount", "--propagation", "private", "sh", "-c", SCRIPT, "sh",
                *argv]
