#!/usr/bin/python3
"""The collector's line shared with Modbus TCP clients, on orvik-sim with eight sensors and a one-second period:
- a guest's answer time for a request that needs the line (the device information of 255) while the cycle runs, at
  9600 and 115200 baud: median and p99 over the run;
- the cycle's period with 0, 1 and 8 clients reading (half of them distances, half the device information), from the
  times of slave 1's rows in the CSV;
- answers from the cache per second, one client and eight, asking as fast as they can;
- the collector's resident memory alone and holding 200 idle connections.
Usage: gateway_bench.py --collector PATH --sim PATH [--seconds N]. Prints a Markdown table and writes gateway.json.
"""
import argparse
import datetime
import json
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

# The test's own helpers: a free port, a bounded wait.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "collector"))
from test_gateway import free_port, wait_for  # noqa: E402

PERIOD_S = 1.0


class Client:
    """A plain Modbus TCP client: one request, one answer, on a kept connection."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.tid = 0

    def read(self, unit, first, count):
        self.tid = (self.tid + 1) & 0xFFFF
        self.sock.sendall(struct.pack(">HHHBBHH", self.tid, 0, 6, unit, 3, first, count))
        head = self._take(7)
        tid, _, length, _ = struct.unpack(">HHHB", head)
        body = self._take(length - 1)
        assert tid == self.tid and body[0] in (3, 0x83), (tid, body)
        self.exceptions = getattr(self, "exceptions", 0) + (body[0] == 0x83)
        return body

    def _take(self, n):
        data = b""
        while len(data) < n:
            part = self.sock.recv(n - len(data))
            if not part:
                raise ConnectionError("closed")
            data += part
        return data


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))


class Run:
    def __init__(self, args, baud, cache=True):
        self.dir = tempfile.mkdtemp(prefix="orvik-gateway-bench-")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.dir)
        self.sim = subprocess.Popen([args.sim, "--port", "COM7", "--baud", str(baud), "--slaves", "1-8"], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        line = os.path.join(self.dir, "orvik-ports", "COM7")
        assert wait_for(lambda: os.path.exists(line))
        self.port = free_port()
        self.collector = subprocess.Popen(
            [args.collector, "--port", line, "--baud", str(baud), "--slaves", "1-8", "--period", str(PERIOD_S),
             "--csv-dir", self.dir, "--modbus-tcp", str(self.port), "--modbus-tcp-cache", "on" if cache else "off"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        assert wait_for(self.connectable)

    def connectable(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def slave1_rows(self, start, end):
        csv = next(os.path.join(self.dir, f) for f in os.listdir(self.dir) if f.endswith(".csv"))
        with open(csv, newline="") as f:
            rows = [r.split(",") for r in f.read().split("\r\n")[1:] if r]
        times = [datetime.datetime.fromisoformat(r[0]).timestamp() for r in rows if r[1] == "1"]
        return [t for t in times if start <= t <= end]

    def close(self):
        for p in (self.collector, self.sim):
            p.terminate()
            p.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


def readers(run, count, seconds, times):
    def one(i):
        c = Client(run.port)
        end = time.time() + seconds
        while time.time() < end:
            t = time.perf_counter()
            if i % 2 == 0:
                c.read(255, 17, 6)
                times.append(time.perf_counter() - t)
            else:
                c.read(1 + i % 8, 21, 2)
            time.sleep(0.05)
    threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--collector", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    result = {}
    for baud in (9600, 115200):
        run = Run(args, baud)
        try:
            time.sleep(2)
            for clients in (0, 1, 8):
                times = []
                start = time.time()
                if clients:
                    readers(run, clients, args.seconds, times)
                else:
                    time.sleep(args.seconds)
                gaps = [b - a for a, b in zip(*(lambda t: (t, t[1:]))(run.slave1_rows(start + 1, time.time())))]
                row = {"period_ms_mean": 1000 * statistics.mean(gaps), "period_ms_max": 1000 * max(gaps)}
                if times:
                    row.update(answer_ms_median=1000 * statistics.median(times),
                               answer_ms_p99=1000 * percentile(times, 99), answers=len(times))
                result[f"{baud} {clients} clients"] = row
            for clients in (1, 8):
                counts = []

                def hammer():
                    c = Client(run.port)
                    n, end = 0, time.time() + 5
                    while time.time() < end:
                        c.read(1, 21, 2)
                        n += 1
                    counts.append(n)
                threads = [threading.Thread(target=hammer) for _ in range(clients)]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
                result[f"{baud} cache {clients} clients"] = {"per_s": sum(counts) / 5}
            before = rss_kib(run.collector.pid)
            idle = [socket.create_connection(("127.0.0.1", run.port)) for _ in range(200)]
            time.sleep(2)
            result[f"{baud} memory"] = {"rss_kib_alone": before, "rss_kib_200": rss_kib(run.collector.pid)}
            for s in idle:
                s.close()
        finally:
            run.close()
    with open("gateway.json", "w") as f:
        json.dump(result, f, indent=1)
    for key, row in result.items():
        print(key, {k: round(v, 1) for k, v in row.items()})


if __name__ == "__main__":
    main()
