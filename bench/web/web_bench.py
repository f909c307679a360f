#!/usr/bin/env python3
"""Requests per second and latency of all.cgi and a small set.cgi through nginx, measured with
wrk, each beside its anchor in the same run: a second nginx of the same build serving the same
bytes as a static file, and for all.cgi a plain FastCGI responder on libfcgi sending the same
bytes through that nginx. all.cgi is measured on an unchanged system (its cached texts), while
a peer writes a variable of every block and posts its change between requests (every text
rebuilt) and with 64 connections; set.cgi at 16 and 64 connections. Beside the latencies
p99/p50, the service's and the responder's: how evenly 64 large answers leave (printed only: with
clients that each wait for their answer, the median is the queue). The tail's figure is an open
loop (open-loop-client): all.cgi offered at 70 % of the responder's rate at 64 connections, over
64 kept connections, each latency counted from the time its request was meant to leave, the
service and the responder in turn; their p50 and p99 are printed, and last the service's p99
against the responder's. Answers that are
not 2xx and socket errors count as failures. Beside the rates, the CPU time per request of each
side (nginx and the program behind it), which other programs' load on the machine disturbs far
less than the rates. The service's peak resident memory is read after the all.cgi runs, its
resident memory after all of them, and at 4 to 64 clients its peak unchanged and while every
block changes, and its resident memory once the clients and nginx's kept connections have gone.

The system is the tests' one (tests/peers/webservice.py): the real broker, settings manager
and service in a temporary root. Run it through the web-bench launcher in the build folder,
which names the programs:
    build/native/bench/web/web-bench [--duration SECONDS] [--connections N] [--threads N] [--tails N]
"""

import argparse
import mmap
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "peers"))

from blockview import Model  # noqa: E402
from hubpeer import Peer  # noqa: E402
from webservice import WebService, free_port, strict_json  # noqa: E402

SET_BODY = '{"MemPersistent": {"ButtonBrightness": 3}}'

STATIC_CONFIG = """
daemon off;
master_process off;
worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/nginx-error.log;
events {{ worker_connections 256; }}
http {{
    access_log {folder}/nginx-access.log;
    client_body_temp_path {folder}/body;
    fastcgi_temp_path {folder}/fastcgi;
    server {{
        listen 127.0.0.1:{port};
        root {folder}/files;
        default_type application/json;
        # The responder serves one connection at a time: no kept connections to wait on. Its
        # answers are read as the service's are (apps/web/service/nginx/service.conf).
        location /responder/ {{
            fastcgi_pass 127.0.0.1:{responder};
            fastcgi_buffers 16 16k;
        }}
    }}
}}
"""

POST_SCRIPT = """wrk.method = "POST"
wrk.body = '{body}'
wrk.headers["Content-Type"] = "application/json"
"""

UNITS = {"us": 0.001, "ms": 1.0, "s": 1000.0}


class StaticNginx:
    def __init__(self, folder, responder_port):
        self.folder = folder
        os.makedirs(os.path.join(folder, "files"), exist_ok=True)
        self.port = free_port()
        self.config = os.path.join(folder, "nginx.conf")
        with open(self.config, "w") as f:
            f.write(STATIC_CONFIG.format(folder=folder, port=self.port, responder=responder_port))
        binary = shutil.which("nginx") or "/usr/sbin/nginx"
        self.process = subprocess.Popen([binary, "-e", os.path.join(folder, "nginx-error.log"), "-p", folder,
                                         "-c", self.config], stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise SystemExit("web-bench: the static nginx did not start")
                time.sleep(0.02)

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def publish(self, name, data):
        with open(os.path.join(self.folder, "files", name), "wb") as f:
            f.write(data)
        return "http://127.0.0.1:%d/%s" % (self.port, name)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(30)


def cpu_seconds(pid):
    """User and system time the process has used."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wrk(url, args, connections, script=None, serving=()):
    """(requests per second, p50 ms, p99 ms, failures, CPU microseconds per request of the
    serving processes) of one wrk run; failures are answers that are not 2xx and socket
    errors. The CPU time is what the load of other programs on the machine changes least."""
    command = ["wrk", "-t%d" % args.threads, "-c%d" % connections, "-d%ds" % args.duration, "--latency"]
    if script:
        command += ["-s", script]
    before = sum(cpu_seconds(pid) for pid in serving)
    done = subprocess.run(command + [url], capture_output=True, text=True)
    output = done.stdout
    used = sum(cpu_seconds(pid) for pid in serving) - before
    counted = re.search(r"(\d+) requests in", output)
    if done.returncode != 0 or not counted:
        # wrk's own words: a script error, a refused connection, an unknown option.
        raise SystemExit("web-bench: wrk %s failed (status %d): %s" % (
            url, done.returncode, (done.stderr.strip() or output.strip() or "no output")))
    requests = int(counted.group(1))
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", output).group(1))

    def percentile(p):
        found = re.search(r"^\s*%d%%\s+([\d.]+)(us|ms|s)\s*$" % p, output, re.M)
        if not found:
            return float("nan")  # no answer at all
        value, unit = found.groups()
        return float(value) * UNITS[unit]

    bad = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", output)
    failures = int(bad.group(1)) if bad else 0
    errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", output)
    if errors:
        failures += sum(int(n) for n in errors.groups())
    cpu = used / requests * 1e6 if serving and requests else float("nan")
    return rate, percentile(50), percentile(99), failures, cpu


def open_loop(url, rate, seconds, connections=64):
    """(p50 ms, p99 ms, failures) of requests offered at rate per second over kept connections,
    each latency counted from the time it was meant to leave (open-loop-client)."""
    found = re.match(r"http://([\d.]+):(\d+)(/.*)$", url)
    host, port, path = found.groups()
    done = subprocess.run([os.environ["OPEN_LOOP_CLIENT"], host, port, path, "%.1f" % rate, str(seconds), str(connections)],
                          capture_output=True, text=True)
    figures = re.search(r"failures (\d+) p50 ([\d.na]+) p99 ([\d.na]+)", done.stdout)
    if done.returncode != 0 or not figures:
        raise SystemExit("web-bench: open-loop-client %s failed (status %d): %s" % (
            url, done.returncode, done.stderr.strip() or done.stdout.strip() or "no output"))
    return float(figures.group(2)), float(figures.group(3)), int(figures.group(1))


class Responder:
    """The libfcgi responder serving the bytes of one file."""

    def __init__(self, folder, data):
        binary = os.environ.get("FCGI_RESPONDER")
        self.port = free_port()
        self.process = None
        if not binary:
            return
        path = os.path.join(folder, "responder.json")
        with open(path, "wb") as f:
            f.write(data)
        self.process = subprocess.Popen([binary, str(self.port), path], stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL)
        if self.process.stdout.readline().strip() != b"READY":
            raise SystemExit("web-bench: the FastCGI responder did not start")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(30)


class BlockChanger:
    """A broker peer that changes one variable of every block, over and over, as the program
    that owns it does: the value written into the block (an int or bool flipped in its lowest
    bit; a block without one gets the event alone) and its change event posted, so that every
    all.cgi finds every block changed."""

    def __init__(self, variables, prefix):
        with open(os.environ["WEB_EVENT_IDS"]) as f:
            ids = f.read()
        model = Model()
        self.ids = []
        self.writes = []  # (mapping, offset in it) of each value flipped
        self.maps = []
        for block, names in variables.items():
            written = [n for n in names if n in model.variables and model.variables[n][1]["type"] in ("int", "bool")
                       and "count" not in model.variables[n][1] and "LogLevel" not in n]
            for name in written + names:
                found = re.search(r"\bVar%sChanged = (\d+)," % re.escape(name), ids)
                if found:
                    self.ids.append(int(found.group(1)))
                    if name in written:
                        self.write_at(prefix, block, model.variables[name][1]["offset"])
                    break
            else:
                raise SystemExit("web-bench: no change event for a variable of " + block)
        self.peer = Peer.connect()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def write_at(self, prefix, block, offset):
        with open("/dev/shm/" + prefix + block, "r+b") as f:
            mapping = mmap.mmap(f.fileno(), 0)
        self.maps.append(mapping)
        self.writes.append((mapping, 4 + offset))  # after the block's size word

    def run(self):
        while not self.stopping.is_set():
            for mapping, offset in self.writes:
                mapping[offset] ^= 1
            self.peer.send_many([(i, 0, 0) for i in self.ids])
            time.sleep(0.001)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.thread.join()
        self.peer.close()
        for mapping in self.maps:
            mapping.close()


def memory_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"^%s:\s+(\d+) kB" % field, f.read(), re.M).group(1))


def reset_peak(pid):
    """Starts VmHWM again from the resident size of now (clear_refs 5)."""
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")


def answer_memory(web, url, args, variables, sockets):
    """The service's peak resident memory (KiB) while N clients fetch all.cgi, unchanged and while
    every block changes, and its resident memory once they are done: [(N, unchanged, changed,
    after)]."""
    pid = web.processes["service"].pid
    rows = []
    for n in (4, 16, 32, 64):
        peaks = []
        for changing in (False, True):
            reset_peak(pid)
            if changing:
                with BlockChanger(variables, web.prefix):
                    wrk(url, args, n)
            else:
                wrk(url, args, n)
            peaks.append(memory_kib(pid, "VmHWM"))
        rows.append((n, peaks[0], peaks[1], resident_after(pid, sockets)))
    return rows


def socket_count(pid):
    folder = "/proc/%d/fd" % pid
    count = 0
    for name in os.listdir(folder):
        try:
            count += os.readlink(os.path.join(folder, name)).startswith("socket:")
        except OSError:
            pass  # closed meanwhile
    return count


def resident_after(pid, sockets):
    """The resident memory (KiB) once the clients have gone: nginx keeps its upstream
    connections for a second after their last request, so the service's sockets are waited
    for to be back to the count before the runs (at most 10 s), and then a tick of the service."""
    deadline = time.monotonic() + 10
    while socket_count(pid) > sockets and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)
    return memory_kib(pid, "VmRSS")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--duration", type=int, default=3, help="seconds per measurement (3)")
    parser.add_argument("--connections", type=int, default=16, help="open connections of the all.cgi runs (16)")
    parser.add_argument("--threads", type=int, default=2, help="wrk threads (2)")
    parser.add_argument("--tails", type=int, default=0, metavar="N",
                        help="N more runs of all.cgi at 64 connections, each beside one of the responder, for "
                             "their p99/p50 (0)")
    args = parser.parse_args()
    if not shutil.which("wrk"):
        raise SystemExit("web-bench: wrk is missing (scripts/install-deps installs it)")

    with WebService() as web, tempfile.TemporaryDirectory(dir=web.root) as folder:
        _, _, all_body = web.fetch("/api/v1/all.cgi")
        _, _, set_body = web.fetch("/api/v1/set.cgi", SET_BODY.encode())
        # The service's sockets while no client is there (its listener, the broker's), once
        # nginx has closed the connection of these fetches after its second.
        time.sleep(1.5)
        sockets = socket_count(web.processes["service"].pid)
        responder = Responder(folder, all_body)
        static = StaticNginx(folder, responder.port)
        try:
            post = os.path.join(folder, "post.lua")
            with open(post, "w") as f:
                f.write(POST_SCRIPT.format(body=SET_BODY))
            all_url = web.url("/api/v1/all.cgi")
            all_static = static.publish("all.json", all_body)
            set_static = static.publish("set.json", set_body)
            anchor = static.url("/responder/all") if responder.process else None
            c = args.connections
            # The CPU time of each side: the service behind its nginx, the responder behind
            # the static one, the static nginx alone.
            service = (web.processes["service"].pid, web.processes["nginx"].pid)
            behind = (responder.process.pid, static.process.pid) if responder.process else ()
            alone = (static.process.pid,)
            rows = [("all.cgi", "unchanged", c, len(all_body), wrk(all_url, args, c, serving=service),
                     wrk(anchor, args, c, serving=behind) if anchor else None, wrk(all_static, args, c, serving=alone))]
            variables = {block: list(names) for block, names in strict_json(all_body)["variables"].items()}
            with BlockChanger(variables, web.prefix):
                rows.append(("all.cgi", "all changed", c, len(all_body), wrk(all_url, args, c, serving=service),
                             wrk(anchor, args, c, serving=behind) if anchor else None, None))
            peak = memory_kib(web.processes["service"].pid, "VmHWM")
            # A burst of 64 upstream connections, the most the service takes: its p99 shows
            # connections that had to wait for the listener.
            rows.append(("all.cgi", "unchanged", 64, len(all_body), wrk(all_url, args, 64, serving=service),
                         wrk(anchor, args, 64, serving=behind) if anchor else None,
                         wrk(all_static, args, 64, serving=alone)))
            # On a loaded machine one run's tail says little: runs of the two, taken in turn so
            # that both meet the same load, and their medians.
            tail_runs = []
            for _ in range(args.tails if anchor else 0):
                tail_runs.append((wrk(all_url, args, 64), wrk(anchor, args, 64)))
            # The tail as a client that does not wait meets it: all.cgi offered at 70 % of what
            # the responder answered at 64 connections, the service's run and the responder's in turn.
            open_rows = None
            if anchor:
                offered = 0.7 * rows[2][5][0]
                open_rows = (offered, open_loop(all_url, offered, args.duration), open_loop(anchor, offered, args.duration))
            for n in (16, 64):
                rows.append(("set.cgi", "small", n, len(set_body),
                             wrk(web.url("/api/v1/set.cgi"), args, n, post, serving=service),
                             None, wrk(set_static, args, n, serving=alone)))
            resident = memory_kib(web.processes["service"].pid, "VmRSS")
            memory_rows = answer_memory(web, all_url, args, variables, sockets)
        finally:
            static.stop()
            responder.stop()
        alive = web.alive()

    print("web service through nginx vs. a libfcgi responder of the same bytes and nginx serving them statically")
    print("wrk: %d threads, %d s each" % (args.threads, args.duration))
    header = ("route", "state", "conns", "bytes", "req/s", "p50 ms", "p99 ms", "p99/p50", "fails", "responder",
              "p99/p50", "static", "/responder", "/static")
    print("%-8s %-12s %5s %8s %8s %8s %8s %8s %6s %10s %8s %8s %10s %8s" % header)
    tails = []
    ratios = []
    failures = 0
    cpu_lines = []
    for name, state, conns, size, service, responder_result, static_result in rows:
        rate, p50, p99, bad, cpu = service
        failures += bad
        anchor_result = responder_result or static_result
        cpu_lines.append("  %-8s %-12s %5d: %8.1f %8.1f %8.2f" % (
            name, state, conns, cpu, anchor_result[4], anchor_result[4] / cpu if cpu else float("nan")))
        r_rate = responder_result[0] if responder_result else float("nan")
        s_rate = static_result[0] if static_result else float("nan")
        to_responder = rate / r_rate if responder_result and r_rate else float("nan")
        to_static = rate / s_rate if static_result and s_rate else float("nan")
        ratios.append("%s %s %d: %.2f" % (name, state, conns, to_responder if responder_result else to_static))
        r_tail = responder_result[2] / responder_result[1] if responder_result else float("nan")

        print("%-8s %-12s %5d %8d %8.0f %8.2f %8.2f %8.2f %6d %10.0f %8.2f %8.0f %10.2f %8.2f" % (
            name, state, conns, size, rate, p50, p99, p99 / p50, bad, r_rate, r_tail, s_rate, to_responder, to_static))
        for label, result in (("responder", responder_result), ("static", static_result)):
            if result and result[3]:
                print("  %s %s: %d failures of the %s anchor" % (name, state, result[3], label))
    print("CPU microseconds per request, nginx and the program behind it (the anchor: responder, else static);")
    print("anchor/service above 1: the service costs less than its anchor")
    print("  %-8s %-12s %5s  %8s %8s %8s" % ("route", "state", "conns", "service", "anchor", "ratio"))
    for line in cpu_lines:
        print(line)
    print("service peak resident memory after the all.cgi runs: %.1f MiB; resident after every run: %.1f MiB"
          % (peak / 1024.0, resident / 1024.0))
    print("service memory while N clients fetch all.cgi (MiB): peak unchanged, peak while every block changes, "
          "resident after")
    for n, unchanged, changed, after in memory_rows:
        print("  %3d clients: %6.1f %6.1f %6.1f  changed/unchanged %.2f" % (
            n, unchanged / 1024.0, changed / 1024.0, after / 1024.0, changed / unchanged))
    n, unchanged, changed, after = memory_rows[-1]
    tails.append("memory at %d clients while blocks change: %.2f of unchanged, after %.2f" % (
        n, changed / unchanged, after / unchanged))
    if tail_runs:
        service_tails = [service_run[2] / service_run[1] for service_run, _ in tail_runs]
        responder_tails = [responder_run[2] / responder_run[1] for _, responder_run in tail_runs]
        failures += sum(service_run[3] for service_run, _ in tail_runs)
        print("all.cgi at 64 connections, p99/p50 of %d more runs, each beside one of the responder:" % len(tail_runs))
        print("  service   %s; median %.2f" % (" ".join("%.2f" % t for t in service_tails), statistics.median(service_tails)))
        print("  responder %s; median %.2f" % (" ".join("%.2f" % t for t in responder_tails),
                                               statistics.median(responder_tails)))

    if not responder.process:
        print("the libfcgi responder is not built (libfcgi-dev missing): all.cgi rows have no anchor")
    if not alive:
        raise SystemExit("web-bench: the service ended during the run")
    if open_rows:
        offered, (s50, s99, s_bad), (r50, r99, r_bad) = open_rows
        failures += s_bad
        print("all.cgi offered at %.0f requests/s (70 %% of the responder's rate at 64 connections) over 64 kept"
              % offered)
        print("connections, each latency from the time the request was meant to leave (open loop), ms:")
        print("  service   p50 %8.2f  p99 %8.2f  failures %d" % (s50, s99, s_bad))
        print("  responder p50 %8.2f  p99 %8.2f  failures %d" % (r50, r99, r_bad))
        tails.append("open loop at %.0f/s: p50 %.2f against %.2f ms, p99 %.2f against %.2f ms" % (offered, s50, r50, s99, r99))
    print("failures %d; ratios (all.cgi to the responder, set.cgi to static): %s; %s" % (
        failures, "; ".join(ratios), "; ".join(tails)))
    if open_rows:
        print("open-loop p99, service / responder: %.2f" % (s99 / r99))


if __name__ == "__main__":
    main()
