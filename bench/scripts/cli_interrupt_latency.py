#!/usr/bin/env python3
"""How long the command line takes to end after Ctrl+C (SIGINT), SIGTERM and
SIGHUP in the middle of a scan of large files: two files of the same size,
head and tail (2 GiB each, sparse, so the tree costs no disk) that the exact
scan must digest whole. Each signal is sent once the run has read a good part
of a file; the time from the signal to the process's end is printed, with
the median of five for SIGINT (target: at most 1 s), and the exit status
(130, 143, 129) and whether a report was left behind (none may be).

    bench/scripts/cli_interrupt_latency.py [build dir=build] [GiB=2]
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
gib = int(sys.argv[2]) if len(sys.argv) > 2 else 2
plovex = os.path.realpath(os.path.join(build, "plovex"))


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def read_bytes(pid):
    """Bytes the process and its threads have read so far (0 when gone)."""
    try:
        with open(f"/proc/{pid}/io") as f:
            for line in f:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


with tempfile.TemporaryDirectory(prefix="plx_bench_interrupt_") as work:
    tree = os.path.join(work, "tree")
    os.makedirs(tree)
    size = gib << 30
    for name, middle in (("a.bin", b"a"), ("b.bin", b"b")):
        with open(os.path.join(tree, name), "wb") as f:
            f.truncate(size)
            f.seek(size // 2)
            f.write(middle)
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, PLX_HOME=home)
    report = os.path.join(work, "report.csv")
    print(f"load before: {load()}")

    def one(sig):
        proc = subprocess.Popen([plovex, "--scan", tree, "--exact-only", "--all-files", "--report", report],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        # Well into the digests: a quarter of one file read.
        deadline = time.monotonic() + 60
        while read_bytes(proc.pid) < size // 4 and proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        if proc.poll() is not None:
            raise SystemExit(f"the scan ended before the signal (status {proc.returncode})")
        sent = time.monotonic()
        proc.send_signal(sig)
        err = proc.communicate()[1].decode("utf-8", "replace")
        took = time.monotonic() - sent
        left = os.path.exists(report) or os.path.exists(report + ".part")
        return took, proc.returncode, left, err.strip().splitlines()[-1:] if err.strip() else []

    times = []
    for i in range(5):
        took, status, left, last = one(signal.SIGINT)
        times.append(took)
        print(f"SIGINT {i + 1}: {took:.3f} s, status {status}, report left: {left}, last line: {last}")
    for sig in (signal.SIGTERM, signal.SIGHUP):
        took, status, left, last = one(sig)
        print(f"{signal.Signals(sig).name}: {took:.3f} s, status {status}, report left: {left}")
    print(f"load after: {load()}")
    print(f"median SIGINT to exit: {statistics.median(times):.3f} s (target 1 s)")
