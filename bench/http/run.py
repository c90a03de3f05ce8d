#!/usr/bin/env python3
"""The HTTP layer under load and abuse, against nginx-light in the same run.

    bench/http/run.py [--server NAME=PATH]...     # default: current=build/sproutdesk-server

Each PATH is a sproutdesk-server binary (a "before" and an "after" build side
by side), started on a fresh data directory. nginx-light serves a static
reply of the same size; each throughput figure of a server is taken right
after nginx's, in the same run. Needs wrk and nginx-light (Debian: apt-get
install wrk nginx-light). Prints one Markdown table with a column per server;
every server listens on 127.0.0.1 only and is stopped at the end. Not a test:
the figures depend on the machine. SD_BENCH_SECONDS sets each wrk run (10).
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HEALTH_BODY = '{"code":0,"data":{"status":"ok"},"message":"ok"}'
DURATION = int(os.environ.get("SD_BENCH_SECONDS", "10"))


def need(tool, package):
    path = shutil.which(tool) or (os.path.exists("/usr/sbin/" + tool) and "/usr/sbin/" + tool)
    if not path:
        sys.exit(f"{tool} is missing: apt-get install --no-install-recommends {package}")
    return path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


class PeakRSS:
    """Samples a process's resident size every 5 ms while in use."""

    def __init__(self, pid):
        self.pid, self.peak, self.stop = pid, rss_mb(pid), threading.Event()

    def __enter__(self):
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()
        return self

    def run(self):
        while not self.stop.is_set():
            self.peak = max(self.peak, rss_mb(self.pid))
            time.sleep(0.005)

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


def start_nginx(nginx, workdir):
    port = free_port()
    conf = os.path.join(workdir, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""
worker_processes auto;
daemon off;
pid {workdir}/nginx.pid;
error_log {workdir}/nginx-error.log;
events {{ worker_connections 4096; }}
http {{
    access_log off;
    client_body_temp_path {workdir}/body;
    server {{
        listen 127.0.0.1:{port};
        keepalive_requests 1000000;
        location / {{
            default_type "application/json; charset=utf-8";
            return 200 '{HEALTH_BODY}';
        }}
    }}
}}
""")
    proc = subprocess.Popen([nginx, "-c", conf, "-p", workdir], stderr=subprocess.DEVNULL)
    wait_listening(port)
    return proc, f"http://127.0.0.1:{port}"


def start_server(binary, datadir):
    env = dict(os.environ, SPROUTDESK_DATA_DIR=datadir)
    proc = subprocess.Popen([binary], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    url = proc.stdout.readline().strip()
    if not url.startswith("http://"):
        sys.exit(f"{binary} did not start")
    return proc, url


def wait_listening(port):
    for _ in range(500):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return
        except OSError:
            time.sleep(0.01)
    sys.exit(f"nothing listens on {port}")


def host_port(url):
    host, port = url.removeprefix("http://").split(":")
    return host, int(port)


def to_ms(text):
    m = re.match(r"([\d.]+)(us|ms|s|m)", text)
    if not m:
        return float("nan")
    value, unit = float(m.group(1)), m.group(2)
    return value * {"us": 0.001, "ms": 1, "s": 1000, "m": 60000}[unit]


def wrk(binary, url, connections, seconds=DURATION):
    threads = min(connections, 8)
    out = subprocess.run([binary, "-t", str(threads), "-c", str(connections), "-d", f"{seconds}s", "--latency",
                          "--timeout", "5s", url + "/api/health"],
                         capture_output=True, text=True, check=True).stdout
    found = {key: re.search(pattern, out) for key, pattern in
             # The latency lines start their row; "50%" alone would also match the
             # end of a "+/- Stdev" column such as "90.50%".
             (("rps", r"Requests/sec:\s+([\d.]+)"), ("p50", r"(?m)^\s+50%\s+(\S+)"),
              ("p99", r"(?m)^\s+99%\s+(\S+)"))}
    if not all(found.values()):
        print(f"wrk gave no figures for {url}:\n{out}", file=sys.stderr)
    rps = float(found["rps"].group(1)) if found["rps"] else 0.0
    p50 = to_ms(found["p50"].group(1)) if found["p50"] else float("nan")
    p99 = to_ms(found["p99"].group(1)) if found["p99"] else float("nan")
    errors = re.search(r"Socket errors: (.*)", out)
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    notes = []
    if errors:
        notes.append("socket errors: " + errors.group(1))
    if non2xx:
        notes.append(non2xx.group(1) + " non-2xx")
    return {"rps": rps, "p50": p50, "p99": p99, "notes": "; ".join(notes)}


def request_head(url, path="/api/health", method="GET"):
    host, port = host_port(url)
    return f"{method} {path} HTTP/1.1\r\nHost: {host}:{port}\r\n"


def read_replies(sock, wait):
    """Everything the server sends within wait seconds, and whether it closed."""
    sock.settimeout(0.2)
    data, closed, deadline, closed_after = b"", False, time.monotonic() + wait, None
    began = time.monotonic()
    while time.monotonic() < deadline:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        except OSError:
            chunk = b""
        if not chunk:
            closed, closed_after = True, time.monotonic() - began
            break
        data += chunk
    return data, closed, closed_after


def statuses(data):
    return [int(s) for s in re.findall(rb"HTTP/1\.1 (\d{3})", data)]


class SlowClients:
    """Connections that send one more header line every interval seconds."""

    def __init__(self, url, count, interval=2.0):
        self.url, self.count, self.interval = url, count, interval
        self.socks, self.stop = [], threading.Event()

    def __enter__(self):
        host, port = host_port(self.url)
        for _ in range(self.count):
            s = socket.create_connection((host, port))
            s.sendall(request_head(self.url).encode())
            self.socks.append(s)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()
        return self

    def run(self):
        n = 0
        while not self.stop.wait(self.interval):
            n += 1
            for s in self.socks:
                try:
                    s.sendall(f"X-Slow-{n}: {n}\r\n".encode())
                except OSError:
                    pass

    def refused(self):
        """How many of them the server has closed."""
        closed = 0
        for s in self.socks:
            s.setblocking(False)
            try:
                if s.recv(65536, socket.MSG_PEEK) is not None:
                    closed += 1
            except BlockingIOError:
                pass
            except OSError:
                closed += 1
            s.setblocking(True)
        return closed

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()
        for s in self.socks:
            s.close()


def slow_header_probe(wrk_bin, url, count):
    with SlowClients(url, count) as slow:
        time.sleep(0.5)
        r = wrk(wrk_bin, url, 4, seconds=6)
        r["closed"] = slow.refused()
    return r


def flood_one(url, lines=10_000, line_size=8192):
    host, port = host_port(url)
    s = socket.create_connection((host, port))
    filler = b"X-Flood: " + b"a" * (line_size - 11) + b"\r\n"
    sent, refused_early = 0, False
    try:
        s.sendall(request_head(url).encode())
        for _ in range(lines):
            s.sendall(filler)
            sent += 1
        s.sendall(b"\r\n")
    except OSError:
        refused_early = True
    data, _, _ = read_replies(s, 3)
    s.close()
    st = statuses(data)
    return (st[0] if st else None), sent, refused_early


def header_flood_probe(url, pid, parallel):
    before = rss_mb(pid)
    results = [None] * parallel
    with PeakRSS(pid) as peak:
        def one(i):
            results[i] = flood_one(url)
        threads = [threading.Thread(target=one, args=(i,)) for i in range(parallel)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    status, sent, early = results[0]
    reply = f"{status}" if status else "no reply"
    if early:
        reply += f", closed after {sent} lines"
    after = health_status(url)
    return f"{reply}; RSS {before:.0f} → peak {peak.peak:.0f} MB; next request {after}"


def health_status(url):
    host, port = host_port(url)
    with socket.create_connection((host, port), timeout=5) as s:
        s.sendall((request_head(url) + "Connection: close\r\n\r\n").encode())
        data, _, _ = read_replies(s, 3)
    st = statuses(data)
    return st[0] if st else "no reply"


def pipeline_probe(url):
    host, port = host_port(url)
    paths = ["/api/health", "/api/about", "/api/no-such-route"]
    with socket.create_connection((host, port)) as s:
        s.sendall("".join(request_head(url, p) + "\r\n" for p in paths).encode())
        data, closed, closed_after = read_replies(s, 2.5)
    order = []
    for part in re.split(rb"(?=HTTP/1\.1 \d{3})", data):
        if b'"status":"ok"' in part:
            order.append("health")
        elif b"product_name" in part:
            order.append("about")
        elif part.startswith(b"HTTP/1.1 404"):
            order.append("404")
    text = f"{len(order)} of 3 answered ({', '.join(order) or 'none'})"
    if closed:
        text += f", closed after {closed_after:.1f} s"
    return text


def envelope_probe(url, kind):
    host, port = host_port(url)
    with socket.create_connection((host, port)) as s:
        try:
            if kind == "body":
                size = 8 * 1024 * 1024 + 1
                s.sendall((request_head(url, "/api/auth/login", "POST") +
                           f"Content-Type: application/json\r\nContent-Length: {size}\r\n\r\n").encode())
                s.sendall(b"x" * size)
            elif kind == "url":
                s.sendall((request_head(url, "/api/health?q=" + "a" * 9000) + "\r\n").encode())
            else:
                s.sendall((request_head(url) + "X-Long: " + "a" * 9000 + "\r\n\r\n").encode())
        except OSError:
            pass
        data, _, _ = read_replies(s, 3)
    if not data:
        return "no reply"
    head, _, body = data.partition(b"\r\n\r\n")
    status = statuses(head)
    length = re.search(rb"Content-Length: (\d+)", head, re.I)
    body = body[: int(length.group(1))] if length else body
    shown = body.decode(errors="replace") if body else "empty"
    return f"{status[0] if status else '?'} {shown}"


def shutdown_probe(proc, url):
    with SlowClients(url, 64):
        time.sleep(0.5)
        began = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)
        took = time.monotonic() - began
    return f"{took:.2f} s with 64 slow-header connections open"


def ratio(ours, theirs):
    if not theirs["rps"]:
        return f"{ours['rps'] / 1000:.1f} k req/s (nginx gave no figure)"
    return (f"{ours['rps'] / 1000:.1f} k req/s = {ours['rps'] / theirs['rps']:.2f}× nginx "
            f"(nginx {theirs['rps'] / 1000:.0f} k, p99 {theirs['p99']:.1f} ms)")


def latency(r):
    text = f"p50 {r['p50']:.2f} ms, p99 {r['p99']:.2f} ms"
    return text + (f" ({r['notes']})" if r["notes"] else "")


def measure(binary, workdir, wrk_bin, nginx_url):
    server, url = start_server(binary, os.path.join(workdir, "data-" + str(len(os.listdir(workdir)))))
    rows = {}
    try:
        wrk(wrk_bin, url, 16, seconds=2)  # warm-up
        for c in (16, 64):
            theirs, ours = wrk(wrk_bin, nginx_url, c), wrk(wrk_bin, url, c)
            rows[f"GET /api/health, {c} keep-alive connections"] = ratio(ours, theirs) + "; " + latency(ours)
        for n in (32, 64):
            r = slow_header_probe(wrk_bin, url, n)
            rows[f"{n} connections sending one header line every 2 s: 4 other connections"] = (
                f"{r['rps'] / 1000:.1f} k req/s, {latency(r)}; {r['closed']} of {n} slow ones closed by then")
        rows["one request with 10 000 header lines of 8 KB"] = header_flood_probe(url, server.pid, 1)
        rows["eight such requests in parallel"] = header_flood_probe(url, server.pid, 8)
        rows["three pipelined GETs in one write"] = pipeline_probe(url)
        for kind, what in (("body", "a body over the 8 MB limit"), ("url", "a URL over 8 KB"),
                           ("header", "an over-long header line")):
            rows[what] = envelope_probe(url, kind)
        rows["shutdown (SIGTERM to exit)"] = shutdown_probe(server, url)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    return rows


def main():
    servers = []
    args = sys.argv[1:]
    while args:
        if args[0] != "--server" or len(args) < 2:
            sys.exit(__doc__)
        name, _, path = args[1].rpartition("=")
        servers.append((name or os.path.basename(path), path))
        args = args[2:]
    if not servers:
        servers = [("current", "build/sproutdesk-server")]
    wrk_bin = need("wrk", "wrk")
    nginx_bin = need("nginx", "nginx-light")
    columns = []
    with tempfile.TemporaryDirectory(prefix="sd-http-bench-") as workdir:
        nginx, nginx_url = start_nginx(nginx_bin, workdir)
        try:
            for name, binary in servers:
                print(f"{name}: measuring {binary}", file=sys.stderr)
                columns.append(measure(binary, workdir, wrk_bin, nginx_url))
        finally:
            nginx.send_signal(signal.SIGQUIT)
            nginx.wait(timeout=10)
    print("| What | " + " | ".join(name for name, _ in servers) + " |")
    print("|---|" + "---|" * len(servers))
    for what in columns[0]:
        print(f"| {what} | " + " | ".join(col.get(what, "") for col in columns) + " |")


if __name__ == "__main__":
    main()
