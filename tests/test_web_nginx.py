"""web size, web tags and network download against Debian's nginx: a real web server, in network and
mount namespaces of the test's own, under an international name known to the private hosts file
by its ASCII form only."""
import os
import shutil
import subprocess

import pytest

import netns
from conftest import ZOZE

IDN = "bücher.test"
IDN_ASCII = "xn--bcher-kva.test"
ADDRESS = "127.0.0.20"

PAGE = """<html><head><link href="../_static/x.css"></head>
<body><img src="/img/a.png"><img src="img/b.png"><script src="js/c.js"></script>
<p>UA-12345678-1 GTM-ABC123</p></body></html>
"""


@pytest.fixture(scope="module")
def nginx(tmp_path_factory):
    if not netns.available("ip") or shutil.which("nginx") is None:
        pytest.skip("needs root, unshare, nsenter, ip and nginx")
    top = tmp_path_factory.mktemp("nginx")
    www = top / "www"
    files = {"docs/lib/re.html": PAGE, "docs/_static/x.css": "c" * 30, "img/a.png": "a" * 400,
             "docs/lib/img/b.png": "b" * 5000, "docs/lib/js/c.js": "j" * 60,
             "big.bin": bytes(range(256)) * 4096}
    for path, body in files.items():
        netns.write_file(str(www / path), body)
    config = top / "nginx.conf"
    config.write_text(f"""
master_process off;
daemon off;
error_log {top}/error.log;
pid {top}/nginx.pid;
events {{ worker_connections 64; }}
http {{
  access_log {top}/access.log;
  client_body_temp_path {top}/body;
  proxy_temp_path {top}/proxy;
  fastcgi_temp_path {top}/fastcgi;
  uwsgi_temp_path {top}/uwsgi;
  scgi_temp_path {top}/scgi;
  types {{ text/html html; text/css css; image/png png; application/javascript js; }}
  server {{
    listen {ADDRESS}:80;
    server_name {IDN_ASCII};
    root {www};
    location = /old {{ return 301 /docs/lib/re.html; }}
  }}
}}
""")
    # nginx replaces the shell, so ending the server ends nginx; a helper says "ready" once it
    # listens.
    script = (f"ip link set lo up && mount --bind \"$0\" /etc/hosts || exit 1; "
              f"{{ for i in $(seq 200); do (exec 3<>/dev/tcp/{ADDRESS}/80) 2>/dev/null && break; "
              f"sleep 0.05; done; echo ready; }} & "
              f"exec nginx -e {top}/error.log -p {top} -c {config}")
    hosts = top / "hosts"
    hosts.write_text(f"127.0.0.1 localhost\n{ADDRESS} {IDN_ASCII}\n")
    server = netns.NamespacedServer(["bash", "-c", script, str(hosts)], "nginx")
    yield server, top
    server.close()


def run(nginx, *args, cwd=None):
    server, top = nginx
    env = {"PATH": os.environ["PATH"], "HOME": str(top), "LC_ALL": "C"}
    return server.exec([ZOZE, *args], env=env, cwd=cwd or str(top))


def test_size_weighs_the_files_a_browser_loads_from_an_international_host(nginx):
    result = run(nginx, "web", "size", "-p", f"http://{IDN}/old")
    assert result.returncode == 0, result.stderr
    listed = result.stdout.decode()
    # Every reference resolved against the page's final URL, each weighed by nginx's answer.
    for url, size in ((f"http://{IDN_ASCII}/docs/lib/img/b.png", 5000),
                      (f"http://{IDN_ASCII}/img/a.png", 400),
                      (f"http://{IDN_ASCII}/docs/_static/x.css", 30),
                      (f"http://{IDN_ASCII}/docs/lib/js/c.js", 60)):
        assert f"{url} {size}\n" in listed, listed
    _, top = nginx
    log = (top / "access.log").read_text()
    assert " 404 " not in log, log


def test_tags_and_download_from_an_international_host(nginx):
    tags = run(nginx, "web", "tags", f"http://{IDN}/docs/lib/re.html")
    assert tags.returncode == 0, tags.stderr
    assert "UA-12345678-1" in tags.stdout.decode() and "GTM-ABC123" in tags.stdout.decode()
    _, top = nginx
    work = top / "work"
    work.mkdir(exist_ok=True)
    got = run(nginx, "network", "download", f"http://{IDN}/big.bin", cwd=str(work))
    assert got.returncode == 0, got.stderr
    assert (work / "big.bin").read_bytes() == bytes(range(256)) * 4096
