"""End-to-end tests of `git clone`, `git head` and `git log` over file://, git:// and http://.

The repositories are made with the git CLI (fast-import for exact dates, offsets and message
bytes); git also serves them (`git daemon`, `git http-backend`) on loopback and is the oracle for
the expected log, computed from `git rev-list --parents` and the raw commit objects.
"""
import functools
import glob
import os
import pwd
import random
import shutil
import signal
import subprocess
import time

import pytest

from conftest import ZOZE
from git_servers import SSH_PORT, git_daemon, git_http, make_ssh_key, silent_server, sshd
import netns

GIT_ENV = {
    "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
    "GIT_CONFIG_NOSYSTEM": "1",
    "GIT_CONFIG_GLOBAL": "/dev/null",
    "LC_ALL": "C",
    "GIT_AUTHOR_NAME": "Ann Author", "GIT_AUTHOR_EMAIL": "ann@example.org",
    "GIT_COMMITTER_NAME": "Ann Author", "GIT_COMMITTER_EMAIL": "ann@example.org",
    "GIT_AUTHOR_DATE": "2021-09-07T09:05:03+0200", "GIT_COMMITTER_DATE": "2021-09-07T09:05:03+0200",
}

AUTHORS = [("Ann Author", "ann@example.org", "+0200"),
           ("Zoë Ünïcode", "zoe@example.org", "-0130"),
           ("Bob", "bob@example.org", "+0000"),
           ("Kathmandu", "k@example.org", "+0545"),
           ("Baker Island", "b@example.org", "-1200"),
           ("Line Islands", "l@example.org", "+1400")]

MESSAGES = [b"Initial commit\n",
            b"no final line end",
            b"subject\n\nbody after an empty line\n",
            b"subject\n\n\nafter two empty lines\n\n",
            b"tabs\tand  spaces \n",
            b"",
            b"\nstarts with a line end\n",
            b"carriage\r\nreturns\r\n"]


def git(*args, cwd=None, stdin=None):
    return subprocess.run(["git", *args], cwd=cwd, input=stdin, env=GIT_ENV, check=True,
                          capture_output=True).stdout


def make_history(path, commits=40, seed=15):
    """A bare repository with a random history of branches and merges (some octopus, some whose
    second-parent side is newer, a second root), branches, tags and varied messages."""
    rng = random.Random(seed)
    parents, tips = [], []
    for i in range(commits):
        if i in (0, 7):
            chosen = []
        else:
            chosen = [rng.choice(tips)]
            others = [t for t in tips if t != chosen[0]]
            if others and rng.random() < 0.35:
                chosen += rng.sample(others, 2 if len(others) > 1 and rng.random() < 0.2 else 1)
        parents.append(chosen)
        tips = [t for t in tips if t not in chosen[1:]]
        if chosen and rng.random() < 0.6:
            tips.remove(chosen[0])
        tips.append(i)
    assert any(len(p) > 1 and p[1] > p[0] for p in parents), "a merge with a newer second side"
    stream = bytearray()
    for i, chosen in enumerate(parents):
        name, email, offset = AUTHORS[i % len(AUTHORS)]
        stamp = 1630990000 + i * 37171
        message = MESSAGES[i % len(MESSAGES)]
        stream += b"reset refs/heads/tmp\ncommit refs/heads/tmp\nmark :%d\n" % (i + 1)
        stream += ("author %s <%s> %d %s\n" % (name, email, stamp, offset)).encode()
        stream += b"committer C <c@example.org> %d +0000\n" % (stamp + 60)
        stream += b"data %d\n%s\n" % (len(message), message)
        if chosen:
            stream += b"from :%d\n" % (chosen[0] + 1)
        for other in chosen[1:]:
            stream += b"merge :%d\n" % (other + 1)
        content = b"%d\n" % i
        stream += b"M 100644 inline file%d.txt\ndata %d\n%s\n\n" % (i % 5, len(content), content)
    refs = {"refs/heads/main": commits}
    for k, tip in enumerate(t for t in tips if t != commits - 1):
        refs["refs/heads/side%d" % k] = tip + 1
    refs["refs/tags/light"] = 5
    for ref, mark in refs.items():
        stream += b"reset %s\nfrom :%d\n\n" % (ref.encode(), mark)
    stream += b"tag v1\nfrom :3\ntagger T <t@example.org> 1631000000 +0000\ndata 3\nv1\n\n"
    git("init", "-q", "--bare", str(path))
    git("fast-import", "--quiet", cwd=path, stdin=bytes(stream))
    git("update-ref", "-d", "refs/heads/tmp", cwd=path)
    git("symbolic-ref", "HEAD", "refs/heads/main", cwd=path)


def make_linear(path, commits, message_size):
    """A bare repository with a linear history of long messages."""
    stream = bytearray()
    for i in range(commits):
        message = b"%d " % i + b"x" * message_size + b"\n"
        stream += b"commit refs/heads/main\n"
        stream += b"committer C <c@example.org> %d +0000\n" % (1600000000 + i)
        stream += b"data %d\n%s\n" % (len(message), message)
        stream += b"M 100644 inline f\ndata %d\n%d\n\n" % (len(str(i)) + 1, i)
    git("init", "-q", "--bare", "--initial-branch=main", str(path))
    git("fast-import", "--quiet", cwd=path, stdin=bytes(stream))
    # Repacked so that most commits are stored as deltas of others, as the server sends them.
    git("repack", "-adfq", cwd=path)


def make_work_repo(path, files, submodules=()):
    """A bare repository at PATH.git with one commit of FILES and the given submodules."""
    work = path.with_suffix(".work")
    git("init", "-q", "-b", "main", str(work))
    for name, text in files.items():
        (work / name).write_text(text)
    git("add", ".", cwd=work)
    for url, name in submodules:
        git("-c", "protocol.file.allow=always", "submodule", "add", "-q", url, name, cwd=work)
    git("commit", "-q", "-m", "files", cwd=work)
    git("clone", "-q", "--bare", str(work), str(path))


def make_planting_repo(path, hook_repo, submodule_path):
    """A bare repository whose tree holds a symbolic link "a" to .git and, under the same name,
    a tree reaching a gitlink at SUBMODULE_PATH, which .gitmodules names: made with git's
    plumbing, which accepts what porcelain refuses."""
    git("init", "-q", "--bare", "-b", "main", str(path))

    def tree(entries):
        return git("mktree", cwd=path, stdin="".join(
            "%s %s %s\t%s\n" % entry for entry in entries).encode()).decode().strip()

    def blob(data):
        return git("hash-object", "-w", "--stdin", cwd=path, stdin=data).decode().strip()

    modules = '[submodule "x"]\n\tpath = %s\n\turl = %s\n' % (submodule_path, hook_repo)
    *dirs, last = submodule_path.split("/")[1:]
    inner = tree([("160000", "commit", git("rev-parse", "HEAD", cwd=hook_repo).decode().strip(),
                   last)])
    for name in reversed(dirs):
        inner = tree([("040000", "tree", inner, name)])
    root = tree([("100644", "blob", blob(modules.encode()), ".gitmodules"),
                 ("120000", "blob", blob(b".git"), "a"), ("040000", "tree", inner, "a")])
    commit = git("commit-tree", "-m", "plant", root, cwd=path).decode().strip()
    git("update-ref", "refs/heads/main", commit, cwd=path)


def expected_head(repo):
    return ("Current Branch: %s\nHash: %s\n" % (
        git("symbolic-ref", "HEAD", cwd=repo).decode().strip(),
        git("rev-parse", "HEAD", cwd=repo).decode().strip())).encode()


@functools.lru_cache(maxsize=None)
def expected_log(repo):
    """The log computed from git's own view: the order from rev-list's parent lists, the fields
    from git log --format, the message bytes from the raw commit objects."""
    parents = {}
    for line in git("rev-list", "--parents", "HEAD", cwd=repo).decode().split("\n"):
        if line:
            commit, *rest = line.split()
            parents[commit] = rest
    order, seen = [], set()

    def visit(commit):
        if commit in seen:
            return
        seen.add(commit)
        order.append(commit)
        for parent in parents[commit]:
            visit(parent)

    visit(git("rev-parse", "HEAD", cwd=repo).decode().strip())
    fields = {}
    formatted = git("log", "--all", "--date=format:%a %b %d %H:%M:%S %Y %z",
                    "--format=%H%x00%an%x00%ae%x00%ad%x00", cwd=repo)
    for record in formatted.split(b"\x00\n"):
        if record:
            commit, name, email, date = record.decode().split("\x00")
            fields[commit] = (name, email, date)
    raws = git("cat-file", "--batch", cwd=repo, stdin="".join(c + "\n" for c in order).encode())
    blocks = b""
    for commit in order:
        header, raws = raws.split(b"\n", 1)
        size = int(header.split()[2])
        raw, raws = raws[:size], raws[size + 1:]
        message = raw[raw.index(b"\n\n") + 2:]
        name, email, date = fields[commit]
        lines = [b"    " + line if line else b"" for line in message.split(b"\n")]
        blocks += ("commit %s\nAuthor: %s <%s>\nDate:   %s\n\n" % (
            commit, name, email, date)).encode() + b"\n".join(lines) + b"\n\n"
    return blocks


@pytest.fixture(scope="module")
def repos(tmp_path_factory):
    root = tmp_path_factory.mktemp("repos")
    make_history(root / "history.git")
    git("init", "-q", "--bare", str(root / "empty.git"))
    make_linear(root / "long.git", 300, 1000)
    make_work_repo(root / "leaf.git", {"leaf.txt": "leaf\n"})
    make_work_repo(root / "middle.git", {"middle.txt": "middle\n"},
                   [("file://%s/leaf.git" % root, "leaf")])
    make_work_repo(root / "top.git", {"top.txt": "top\n"}, [(str(root / "middle.git"), "middle")])
    make_work_repo(root / "hook.git", {"post-checkout": "#!/bin/sh\necho planted\n"})
    make_planting_repo(root / "hooks.git", root / "hook.git", "a/hooks")
    make_planting_repo(root / "modules.git", root / "hook.git", "a/modules/x")
    return root


@pytest.fixture(scope="module")
def servers(repos):
    with git_daemon(repos) as daemon, git_http(repos) as http:
        yield {"file": "file://%s" % repos, "git": daemon, "http": http}


@pytest.fixture(params=["file", "git", "http"])
def base(request, servers):
    return servers[request.param]


def zoze_env(tmp_path):
    # A zone far from every author's offset; no proxy and no user configuration of the caller.
    # The sanitizers' settings of a sanitized run (their suppressions) go along.
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(tmp_path),
            "TZ": "America/St_Johns", "TMPDIR": str(tmp_path), "LC_ALL": "C",
            **{k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")}}


def scratch_dirs(pid, tmp_path):
    return glob.glob("/dev/shm/zoze-git-%d-*" % pid) + glob.glob(
        str(tmp_path / ("zoze-git-%d-*" % pid)))


def run_git(tmp_path, *args, cwd=None):
    """Runs zoze git ARGS; checks that it left no scratch directory behind."""
    process = subprocess.Popen([ZOZE, "git", *args], cwd=cwd or tmp_path, env=zoze_env(tmp_path),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = process.communicate(timeout=120)
    assert process.returncode == 0, err
    assert err == b""
    assert scratch_dirs(process.pid, tmp_path) == []
    return out


def after_progress(out, marker=b"Current Branch: "):
    """The output from MARKER on; what stands before it is the server's progress text."""
    assert marker in out, out
    return out[out.index(marker):]


def test_head_and_log_match_git(tmp_path, repos, base):
    head = expected_head(repos / "history.git")
    assert after_progress(run_git(tmp_path, "head", base + "/history.git")) == head
    out = run_git(tmp_path, "log", base + "/history.git")
    assert after_progress(out) == head + expected_log(repos / "history.git")
    # The server's progress text comes first, as it arrived; a local repository is copied.
    assert (b"objects" in out[:out.index(b"Current Branch: ")]) != base.startswith("file:")
    # Commits that arrive as deltas of other commits are rebuilt.
    out = run_git(tmp_path, "log", base + "/long.git")
    assert after_progress(out) == expected_head(repos / "long.git") + expected_log(repos / "long.git")


def test_log_of_a_plain_path(tmp_path, repos):
    out = run_git(tmp_path, "log", str(repos / "history.git"))
    assert after_progress(out) == expected_head(repos / "history.git") + expected_log(
        repos / "history.git")


def test_empty_repository_has_no_head(tmp_path, base):
    for command in ("head", "log"):
        out = run_git(tmp_path, command, base + "/empty.git")
        assert b"Current Branch" not in out
        assert out.endswith(b"not found\n"), out


def test_unreachable_repository_prints_both_errors(tmp_path, base):
    out = run_git(tmp_path, "log", base + "/missing.git")
    lines = out.decode().splitlines()
    assert len(lines) == 2 and "Current Branch" not in out.decode(), out
    assert lines[1] == "reference 'refs/heads/master' not found"


def test_clone_checks_out_head_with_all_refs_and_submodules(tmp_path, repos, base):
    dest = tmp_path / "a" / "b" / "top"
    out = run_git(tmp_path, "clone", base + "/top.git", str(dest))
    assert out.startswith(("Cloning %s/top.git in %s\n" % (base, dest)).encode())
    assert git("rev-parse", "HEAD", cwd=dest) == git("rev-parse", "HEAD", cwd=repos / "top.git")
    assert git("rev-parse", "--abbrev-ref", "main@{upstream}", cwd=dest) == b"origin/main\n"
    assert (dest / "top.txt").read_text() == "top\n"
    assert (dest / "middle" / "middle.txt").read_text() == "middle\n"
    assert (dest / "middle" / "leaf" / "leaf.txt").read_text() == "leaf\n"
    assert git("status", "--porcelain", cwd=dest) == b""

    history = tmp_path / "history"
    run_git(tmp_path, "clone", base + "/history.git", str(history))
    source = git("for-each-ref", "--format=%(objectname) %(refname)", cwd=repos / "history.git")
    expected = {line.replace(" refs/heads/", " refs/remotes/origin/")
                for line in source.decode().splitlines()}
    cloned = git("for-each-ref", "--format=%(objectname) %(refname)", cwd=history).decode()
    cloned = set(cloned.splitlines()) - {line for line in cloned.splitlines()
                                         if line.endswith(("/origin/HEAD", " refs/heads/main"))}
    assert cloned == expected
    assert git("rev-list", "--count", "--all", cwd=history) == git(
        "rev-list", "--count", "--all", cwd=repos / "history.git")


@pytest.mark.parametrize("repo,path,planted", [
    ("hooks.git", "a/hooks", ".git/hooks/post-checkout"),
    ("modules.git", "a/modules/x", ".git/modules/x/post-checkout")])
def test_clone_refuses_a_submodule_through_a_symbolic_link(tmp_path, servers, repo, path, planted):
    dest = tmp_path / "empty"
    dest.mkdir()
    out = run_git(tmp_path, "clone", servers["file"] + "/" + repo, str(dest))
    assert out.decode().splitlines()[-1] == (
        "submodule path '%s' runs through a symbolic link; refusing to update it" % path)
    assert not (dest / planted).exists()
    assert list(dest.iterdir()) == []


@pytest.mark.parametrize("scheme", ["file://", ""])
def test_clone_of_a_local_repository_links_its_objects(tmp_path, repos, scheme):
    # As git does for a path: the packs are hard-linked (same file system), not packed anew.
    dest = tmp_path / "copy"
    run_git(tmp_path, "clone", scheme + str(repos / "history.git"), str(dest))
    packs = sorted((repos / "history.git" / "objects" / "pack").glob("*.pack"))
    assert packs and [os.stat(dest / ".git" / "objects" / "pack" / p.name).st_ino
                      for p in packs] == [os.stat(p).st_ino for p in packs]
    assert git("rev-list", "--count", "--all", cwd=dest) == git(
        "rev-list", "--count", "--all", cwd=repos / "history.git")


def test_clone_into_the_working_directory(tmp_path, servers):
    work = tmp_path / "here"
    work.mkdir()
    out = run_git(tmp_path, "clone", servers["file"] + "/leaf.git", "", cwd=work)
    assert out.startswith(("Cloning %s/leaf.git in %s\n" % (servers["file"], work)).encode())
    assert (work / "leaf.txt").read_text() == "leaf\n"


def snapshot(path):
    return sorted((str(p), p.stat().st_mtime_ns, p.is_dir()) for p in path.rglob("*"))


def test_failed_clones_leave_nothing_they_created(tmp_path, servers):
    url = servers["file"] + "/leaf.git"
    dest = tmp_path / "repo"
    run_git(tmp_path, "clone", url, str(dest))
    before = snapshot(dest)
    out = run_git(tmp_path, "clone", url, str(dest))
    assert out == ("Cloning %s in %s\n'%s' exists and is not an empty directory\n" % (
        url, dest, dest)).encode()
    assert snapshot(dest) == before

    missing = servers["git"] + "/missing.git"
    out = run_git(tmp_path, "clone", missing, str(tmp_path / "new" / "parents" / "leaf"))
    assert out.decode().splitlines()[1:] == ["remote error: no such repository: /missing.git"]
    assert not (tmp_path / "new").exists()

    empty = tmp_path / "empty"
    empty.mkdir()
    out = run_git(tmp_path, "clone", servers["http"] + "/missing.git", str(empty))
    assert out.decode().splitlines()[1:] == ["unexpected http status code: 404"]
    assert list(empty.iterdir()) == []


def wait_until(condition, process, timeout=30):
    deadline = time.monotonic() + timeout
    while not condition():
        assert process.poll() is None, process.communicate()
        assert time.monotonic() < deadline
        time.sleep(0.02)


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM])
def test_interrupted_log_removes_its_scratch_directory(tmp_path, signum):
    with silent_server() as port:
        process = subprocess.Popen([ZOZE, "git", "log", "http://127.0.0.1:%d/r.git" % port],
                                   env=zoze_env(tmp_path), stdout=subprocess.DEVNULL)
        # The clone has set up its repository and waits for the server.
        wait_until(lambda: any(glob.glob(d + "/config")
                               for d in scratch_dirs(process.pid, tmp_path)), process)
        process.send_signal(signum)
        assert process.wait(timeout=30) == -signum
    assert scratch_dirs(process.pid, tmp_path) == []


def test_interrupted_clone_removes_what_it_created(tmp_path):
    with silent_server() as port:
        process = subprocess.Popen(
            [ZOZE, "git", "clone", "http://127.0.0.1:%d/r.git" % port, "made/for/clone"],
            cwd=tmp_path, env=zoze_env(tmp_path), stdout=subprocess.DEVNULL)
        wait_until(lambda: (tmp_path / "made" / "for" / "clone" / ".git").exists(), process)
        process.send_signal(signal.SIGINT)
        assert process.wait(timeout=30) == -signal.SIGINT
    assert not (tmp_path / "made").exists()


def test_closed_output_pipe_removes_the_scratch_directory(tmp_path, repos):
    # 300 KB of log: more than a pipe holds, so the program meets the closed pipe.
    process = subprocess.Popen([ZOZE, "git", "log", str(repos / "long.git")],
                               env=zoze_env(tmp_path), stdout=subprocess.PIPE)
    process.stdout.read(10)
    process.stdout.close()
    assert process.wait(timeout=30) in (0, -signal.SIGPIPE)
    assert scratch_dirs(process.pid, tmp_path) == []


@pytest.mark.skipif(os.geteuid() != 0 or not shutil.which("unshare"),
                    reason="needs root and unshare for a mount namespace")
def test_scratch_goes_to_tmpdir_when_shared_memory_is_not_writable(tmp_path, repos):
    tmpdir = tmp_path / "tmpdir"
    tmpdir.mkdir()
    env = dict(zoze_env(tmp_path), TMPDIR=str(tmpdir))
    script = 'mount -t tmpfs -o ro tmpfs /dev/shm && exec "$0" git head "$1"'
    result = subprocess.run(["unshare", "--mount", "sh", "-c", script, ZOZE,
                             str(repos / "history.git")], env=env, capture_output=True, timeout=120)
    assert result.stdout == expected_head(repos / "history.git"), result.stderr
    assert list(tmpdir.iterdir()) == []


@pytest.fixture(scope="module")
def ssh_server(tmp_path_factory):
    if not netns.available("ssh-keygen", "ssh-agent", "ssh-add") or not os.path.exists(
            "/usr/sbin/sshd"):
        pytest.skip("needs root, namespaces and OpenSSH's server and client")
    keys = tmp_path_factory.mktemp("keys")
    user_key = make_ssh_key(keys / "user")
    make_ssh_key(keys / "stranger")
    make_ssh_key(keys / "other_host")
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "secret", "-f", str(keys / "locked")],
                   check=True, stdin=subprocess.DEVNULL)
    with sshd(str(tmp_path_factory.mktemp("sshd")), user_key) as (server, host_key):
        yield server, host_key, keys


USER = pwd.getpwuid(os.getuid()).pw_name


def ssh_home(tmp_path, keys, known_hosts, key=None):
    """A home directory whose ~/.ssh holds KNOWN_HOSTS and, if given, KEY as id_ed25519."""
    home = tmp_path / "home"
    (home / ".ssh").mkdir(parents=True)
    (home / ".ssh" / "known_hosts").write_text(known_hosts)
    if key:
        shutil.copy(keys / key, home / ".ssh" / "id_ed25519")
        shutil.copy(keys / (key + ".pub"), home / ".ssh" / "id_ed25519.pub")
    return home


def run_ssh(server, tmp_path, home, *args, agent=None):
    env = dict(zoze_env(tmp_path), HOME=str(home))
    if "ASAN_OPTIONS" in env:
        # Whole stacks, so that the suppression of libgit2's known_hosts leak finds its frame.
        env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
    if agent:
        env["SSH_AUTH_SOCK"] = agent
    result = server.exec([ZOZE, "git", *args], env=env, cwd=str(tmp_path))
    assert result.returncode == 0 and result.stderr == b"", result.stderr
    return result.stdout


def test_ssh_with_a_default_key_file_or_the_agent(tmp_path, repos, ssh_server):
    server, host_key, keys = ssh_server
    url = "ssh://127.0.0.1:%d%s" % (SSH_PORT, repos / "history.git")
    known = "[127.0.0.1]:%d %s\n" % (SSH_PORT, host_key)
    home = ssh_home(tmp_path / "file", keys, known, key="user")
    out = run_ssh(server, tmp_path, home, "log", url)
    assert after_progress(out) == expected_head(repos / "history.git") + expected_log(
        repos / "history.git")

    # No key file: the agent's identity, with the host hashed in known_hosts.
    home = ssh_home(tmp_path / "agent", keys, known)
    subprocess.run(["ssh-keygen", "-q", "-H", "-f", str(home / ".ssh" / "known_hosts")],
                   check=True, capture_output=True)
    assert "127.0.0.1" not in (home / ".ssh" / "known_hosts").read_text()
    socket = str(tmp_path / "agent.sock")
    started = server.exec(["ssh-agent", "-a", socket])
    assert started.returncode == 0, started.stderr
    try:
        added = server.exec(["ssh-add", "-q", str(keys / "user")],
                            env={"SSH_AUTH_SOCK": socket, "PATH": os.environ["PATH"]})
        assert added.returncode == 0, added.stderr
        out = run_ssh(server, tmp_path, home, "head", url, agent=socket)
        assert after_progress(out) == expected_head(repos / "history.git")
    finally:
        server.exec(["ssh-agent", "-k"], env={"SSH_AUTH_SOCK": socket, "SSH_AGENT_PID": str(
            int(started.stdout.split(b"SSH_AGENT_PID=")[1].split(b";")[0])),
            "PATH": os.environ["PATH"]})


def test_ssh_refuses_unknown_or_changed_host_keys_and_reports_refused_keys(
        tmp_path, repos, ssh_server):
    server, host_key, keys = ssh_server
    url = "ssh://127.0.0.1:%d%s" % (SSH_PORT, repos / "history.git")
    other = (keys / "other_host.pub").read_text().strip()
    refused = ("the ssh host key of 127.0.0.1 is unknown or has changed: it is not the one in "
               "%s/.ssh/known_hosts; refusing to connect")
    cases = [
        ("unknown", "", "user", refused),
        ("changed", "[127.0.0.1]:%d %s\n" % (SSH_PORT, other), "user", refused),
        ("stranger", "[127.0.0.1]:%d %s\n" % (SSH_PORT, host_key), "stranger",
         "the server accepted none of %s/.ssh/id_ed25519 for " + USER),
        ("no key", "[127.0.0.1]:%d %s\n" % (SSH_PORT, host_key), None,
         "ssh authentication for " + USER + " needs a key: no ssh agent runs and none of id_ed25519, "
         "id_ecdsa, id_rsa is in %s/.ssh"),
        ("locked", "[127.0.0.1]:%d %s\n" % (SSH_PORT, host_key), "locked",
         "ssh authentication for " + USER + " needs a key: no ssh agent runs and no key file "
         "without a passphrase is there (%s/.ssh/id_ed25519 needs a passphrase: add it to the ssh "
         "agent)"),
    ]
    for name, known, key, error in cases:
        home = ssh_home(tmp_path / name.replace(" ", "_"), keys, known, key)
        out = run_ssh(server, tmp_path, home, "head", url).decode()
        assert "Current Branch" not in out, name
        assert out.splitlines()[0] == error % home, (name, out)
