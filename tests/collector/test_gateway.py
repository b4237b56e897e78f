#!/usr/bin/python3
"""The collector's line shared with other masters, against orvik-sim: one table of clients run at once (pymodbus,
mbpoll, raw sockets that misbehave, an RTU master on the shared terminal), judged by the simulator's own wire log.
Usage: test_gateway.py --collector PATH --sim PATH [unittest args]. Exits 77 when pymodbus or mbpoll is missing."""
import argparse
import datetime
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

try:
    from pymodbus.client import ModbusTcpClient
    import serial
except ImportError:
    print("pymodbus or pyserial missing", flush=True)
    sys.exit(77)
if not shutil.which("mbpoll"):
    print("mbpoll missing", flush=True)
    sys.exit(77)

ARGS = None
RUN_S = 12
PERIOD_S = 0.3


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def mbap(tid, unit, pdu):
    return struct.pack(">HHHB", tid, 0, len(pdu) + 1, unit) + pdu


def closed_by_peer(sock, seconds=5):
    sock.settimeout(seconds)
    try:
        return sock.recv(300) == b""
    except (ConnectionResetError, socket.timeout):
        return False


class Gateway(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orvik-gateway-")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.dir)
        self.log = os.path.join(self.dir, "wire.log")
        self.sim_out = open(os.path.join(self.dir, "sim.out"), "wb")
        self.sim = subprocess.Popen([ARGS.sim, "--port", "COM7", "--slaves", "1-4", "--log", self.log],
                                    env=self.env, stdout=self.sim_out, stderr=subprocess.STDOUT)
        self.port = free_port()
        line = os.path.join(self.dir, "orvik-ports", "COM7")
        self.assertTrue(wait_for(lambda: os.path.exists(line)))
        self.share = os.path.join(self.dir, "orvik-ports", "COM9")
        self.collector = subprocess.Popen(
            [ARGS.collector, "--port", line, "--slaves", "1-4", "--period", str(PERIOD_S), "--csv-dir", self.dir,
             "--modbus-tcp", str(self.port), "--share-port", self.share], env=self.env,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertTrue(wait_for(lambda: os.path.exists(self.share) and self.connectable()))

    def connectable(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def tearDown(self):
        self.collector.terminate()
        self.journal = self.collector.communicate(timeout=30)[0]
        self.sim.terminate()
        self.sim.wait(timeout=30)
        self.sim_out.close()
        with open(os.path.join(self.dir, "journal.txt"), "w") as f:
            f.write(self.journal)
        self.assertEqual(self.collector.returncode, 0, self.journal[-3000:])
        if not os.environ.get("KEEP"):  # KEEP=1 leaves the wire log, the CSV and the journal for reading
            shutil.rmtree(self.dir, ignore_errors=True)

    # Each client returns what it got: ("distance", slave, value) and ("info", registers) rows, and failures.
    def reader(self, got, slaves):
        client = ModbusTcpClient("127.0.0.1", port=self.port, timeout=3)
        client.connect()
        end = time.time() + RUN_S
        while time.time() < end:
            for slave in slaves:
                r = client.read_holding_registers(21, 2, slave=slave)
                got.append(("distance", slave, (r.registers[0] << 16) | r.registers[1]) if not r.isError()
                           else ("error", slave, r))
            r = client.read_holding_registers(17, 6, slave=255)
            got.append(("info", tuple(r.registers)) if not r.isError() else ("error", 255, r))
            r = client.read_holding_registers(21, 2, slave=9)
            got.append(("absent", getattr(r, "exception_code", None)))
        client.close()

    def mbpoll(self, got):
        end = time.time() + RUN_S
        while time.time() < end:
            out = subprocess.run(["mbpoll", "-m", "tcp", "-p", str(self.port), "-a", "2", "-r", "22", "-c", "2",
                                  "-t", "4", "-o", "5", "-1", "-q", "127.0.0.1"], capture_output=True, text=True, timeout=10)
            words = [int(v) for v in re.findall(r"^\[2[23]\]:\s+(-?\d+)", out.stdout, re.M)]
            got.append(("distance", 2, ((words[0] & 0xFFFF) << 16) | (words[1] & 0xFFFF)) if len(words) == 2
                       else ("error", 2, out.stdout + out.stderr))

    def rtu_master(self, got):
        port = serial.Serial(self.share, 9600, timeout=5)
        end = time.time() + RUN_S
        while time.time() < end:
            port.write(bytes.fromhex("FF 03 00 11 00 06 80 13"))
            answer = port.read(17)
            got.append(("info", struct.unpack(">6H", answer[3:15])) if len(answer) == 17 else ("error", 255, answer))
            port.write(bytes.fromhex("03 03 00 15 00 02 D4 2D"))
            answer = port.read(9)
            got.append(("distance", 3, struct.unpack(">I", answer[3:7])[0]) if len(answer) == 9
                       else ("error", 3, answer))

    def hostile(self, got):
        cut = socket.create_connection(("127.0.0.1", self.port))
        cut.sendall(b"\x00\x01\x00")
        rows = {}
        garbage = socket.create_connection(("127.0.0.1", self.port))
        garbage.sendall(os.urandom(64) + b"\x00\x00\x00\x01\x00\x00")
        rows["garbage"] = closed_by_peer(garbage)
        huge = socket.create_connection(("127.0.0.1", self.port))
        huge.sendall(b"\x00\x01\x00\x00\xff\xff\x01\x03")
        rows["length 65535"] = closed_by_peer(huge)
        writer = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        writer.sendall(mbap(7, 1, bytes.fromhex("06 00 18 00 05")) + mbap(8, 1, bytes.fromhex("10 00 14 00 01 02 00 03")))
        rows["writes refused"] = writer.recv(100)
        pipelined = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        pipelined.sendall(b"".join(mbap(t, 255, bytes.fromhex("03 00 11 00 06")) for t in (0x1101, 0x1102, 0x1103)))
        answers = b""
        while len(answers) < 3 * 21:
            answers += pipelined.recv(300)
        rows["pipelined"] = [answers[i * 21:i * 21 + 2].hex() for i in range(3)]
        got.append(("hostile", rows))
        time.sleep(RUN_S / 2)  # held while the others read
        for s in [cut, garbage, huge, writer, pipelined]:
            s.close()

    def test_clients_share_the_line(self):
        idle = [socket.create_connection(("127.0.0.1", self.port)) for _ in range(200)]  # held all along
        clients = [(self.reader, [1, 2]), (self.reader, [3, 4]), (self.reader, [1, 4]), (self.reader, [2, 3]),
                   (self.reader, [1]), (self.reader, [4]), (self.mbpoll, None), (self.rtu_master, None),
                   (self.hostile, None)]
        results = [[] for _ in clients]
        threads = [threading.Thread(target=c, args=(results[i],) + ((a,) if a else ())) for i, (c, a) in
                   enumerate(clients)]
        started = time.time()
        for t in threads:
            t.start()
        for t in threads:
            t.join(RUN_S + 60)
        for s in idle:
            s.close()
        got = [row for rows in results for row in rows]
        wire = self.wire()
        self.assertOneMaster(wire)
        sent = {(s, v) for s, v in wire["distances"]}
        for row in got:
            with self.subTest(row=row[:2]):
                if row[0] == "distance":
                    self.assertIn((row[1], row[2]), sent)
                elif row[0] == "info":
                    self.assertIn(row[1], wire["infos"])
                elif row[0] == "absent":
                    self.assertEqual(row[1], 0x0B)
                elif row[0] == "hostile":
                    rows = row[1]
                    self.assertTrue(rows["garbage"] and rows["length 65535"])
                    self.assertEqual(rows["writes refused"].hex(), mbap(7, 1, b"\x86\x01").hex()
                                     + mbap(8, 1, b"\x90\x01").hex())
                    self.assertEqual(rows["pipelined"], ["1101", "1102", "1103"])
                else:
                    self.fail(row)
        kinds = {row[0] for row in got}
        self.assertTrue({"distance", "info", "absent", "hostile"} <= kinds)
        self.assertFalse(any(f in (6, 16) for f in wire["functions"]), "a refused write reached the line")
        self.assertRhythm(started + 2, started + RUN_S - 1)

    # RX lines: requests; TX lines: the answers. ms resolution.
    def wire(self):
        with open(self.log) as f:
            lines = [l.split(None, 3) for l in f if re.match(r"^\d+\.\d+ (RX|TX) ", l)]
        events = [(float(t), d, l) for t, d, _, l in lines]
        distances = [(int(a), int(v)) for _, d, l in events if d == "TX"
                     for a, v in re.findall(r"distance (\d+) = (\d+)", l)]
        infos = set()
        functions = []
        for _, d, l in events:
            b = bytes.fromhex(" ".join(re.findall(r"\b[0-9A-F]{2}\b", l.split("  ")[0] if "  " in l else l)))
            if d == "RX" and len(b) > 1:
                functions.append(b[1])
            if d == "TX" and len(b) == 17 and b[1] == 3:
                infos.add(struct.unpack(">6H", b[3:15]))
        return {"events": events, "distances": distances, "infos": infos, "functions": functions}

    # No request while one waits for its answer: every request's answer (if any) comes before the next request,
    # and after a request left unanswered the line stays quiet for the reply timeout.
    def assertOneMaster(self, wire):
        events = wire["events"]
        for i, (t, d, l) in enumerate(events[:-1]):
            nt, nd, _ = events[i + 1]
            if d == "RX" and nd == "RX":
                self.assertGreaterEqual(nt - t, 0.095, "a request before the previous one's timeout: %s" % l)
            if d == "TX" and nd == "TX":
                self.fail("two answers to one request: %s" % l)

    # The collector's own polls keep their period while the clients read: slave 1's rows in the CSV.
    def assertRhythm(self, start, end):
        csv = next(os.path.join(self.dir, f) for f in os.listdir(self.dir) if f.endswith(".csv"))
        times = []
        with open(csv, newline="") as f:
            for row in f.read().split("\r\n")[1:]:
                if row.startswith("20") and row.split(",")[1] == "1":
                    times.append(datetime.datetime.fromisoformat(row.split(",")[0]).timestamp())
        times = [t for t in times if start <= t <= end]
        gaps = [b - a for a, b in zip(times, times[1:])]
        self.assertAlmostEqual(len(times), (end - start) / PERIOD_S, delta=2)
        self.assertLess(max(gaps), PERIOD_S * 2, gaps)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--collector", required=True)
    parser.add_argument("--sim", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
