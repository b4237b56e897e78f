#!/usr/bin/python3
"""orvik-collector left alone on a simulated line: what dead sensors, a synced CSV and a noisy line cost.

- dead: the cycle time (median gap between slave 1's CSV rows, cycles back to back) at 9600 baud with 0, 1, 4 and 8
  of 16 slaves silent, against the floor (the wire time of the live polls, their silences and the sim's turnaround);
- sync: the cycle time at 115200 baud, sixteen live slaves, back to back, each cycle's rows appended (and synced);
- noise: journal lines a minute at 5 % byte noise, sixteen slaves, one cycle a second.
Pass a second collector (--before) to run the same against it. Prints a table.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time
from datetime import datetime
from pathlib import Path

TURNAROUND_MS = 3.0


def char_ms(baud):
    return 10_000.0 / baud


def floor_ms(baud, live):
    return live * ((8 + 9) * char_ms(baud) + 2 * max(3.5 * char_ms(baud), 1.75) + TURNAROUND_MS)


def sim(program, ports, baud, slaves, extra=()):
    env = dict(os.environ, ORVIK_PORTS_DIR=ports)
    proc = subprocess.Popen([program, "--port", "COM7", "--baud", str(baud), "--slaves", slaves,
                             "--turnaround-ms", str(int(TURNAROUND_MS)), *extra],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if not proc.stdout.readline().startswith("orvik-sim: "):
        raise RuntimeError("orvik-sim did not start")
    subprocess.Popen(["cat"], stdin=proc.stdout, stdout=subprocess.DEVNULL)
    return proc, os.path.join(ports, "COM7")


def run(collector, args, seconds):
    proc = subprocess.Popen([collector, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    time.sleep(seconds)
    proc.terminate()
    _, err = proc.communicate(timeout=30)
    return err


def slave1_gaps(csv_dir, skip_s):
    times = []
    for path in sorted(Path(csv_dir).glob("*.csv")):
        for line in path.read_text().splitlines()[1:]:
            cells = line.split(",")
            if len(cells) >= 2 and cells[1] == "1":
                times.append(datetime.fromisoformat(cells[0]).timestamp() * 1000)
    times = [t for t in times if t - times[0] > skip_s * 1000]
    return [b - a for a, b in zip(times, times[1:])]


def cycle_ms(a, collector, baud, live, seconds=28, skip=8):
    with tempfile.TemporaryDirectory() as work:
        s, link = sim(a.sim, work, baud, live)
        csv_dir = os.path.join(work, "csv")
        args = ["--port", link, "--baud", str(baud), "--period", "0.01", "--csv-dir", csv_dir]
        try:
            run(collector, args, seconds)
        finally:
            s.terminate()
            s.wait(10)
        return statistics.median(slave1_gaps(csv_dir, skip))


def noise_lines(a, collector, minutes):
    with tempfile.TemporaryDirectory() as work:
        s, link = sim(a.sim, work, 9600, "1-16", ["--noise", "0.05", "--seed", "7"])
        try:
            err = run(collector, ["--port", link, "--period", "1"], minutes * 60)
        finally:
            s.terminate()
            s.wait(10)
        return len([l for l in err.splitlines() if "slave" in l and "polls " not in l]) / minutes


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--collector", required=True)
    p.add_argument("--before")
    p.add_argument("--sim", required=True)
    p.add_argument("--what", default="dead,sync,noise")
    p.add_argument("--minutes", type=float, default=2)
    a = p.parse_args()
    programs = [("after", a.collector)] + ([("before", a.before)] if a.before else [])
    what = a.what.split(",")
    if "dead" in what:
        for dead, live in ((0, "1-16"), (1, "1-15"), (4, "1-12"), (8, "1-8")):
            n = 16 - dead
            for name, c in programs:
                print(f"dead {dead:2}  {name:6}  cycle {cycle_ms(a, c, 9600, live):7.1f} ms  "
                      f"floor {floor_ms(9600, n):6.1f} ms", flush=True)
    if "sync" in what:
        for name, c in programs:
            with_csv = cycle_ms(a, c, 115200, "1-16")
            print(f"sync  {name:6}  cycle with CSV {with_csv:6.2f} ms  floor {floor_ms(115200, 16):6.2f} ms", flush=True)
    if "noise" in what:
        for name, c in programs:
            print(f"noise {name:6}  {noise_lines(a, c, a.minutes):6.1f} journal lines about slaves a minute", flush=True)


if __name__ == "__main__":
    main()
