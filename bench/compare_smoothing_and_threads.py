#!/usr/bin/python3
"""Gaussian smoothing beside scipy, and the CPU that the thread teams cost, in interleaved rounds.

usage: bench/compare_smoothing_and_threads.py [BUILD=build] [--rounds 3] [--work DIR]

Each round runs every measurement once, in turn, so that a busy machine slows all alike; the
ratios are those of the medians over the rounds:
- GaussFilter::smoothMap on 1,000 x 5,000 points beside scipy.ndimage.gaussian_filter1d with the
  same sigma and reach, for kernels of 3 and 301 points;
- MzMLFile::load of a ~1 GB file: CPU and wall time at the default thread count against 4 threads;
- DriftRawIngest of a ~300 MB .dat file: CPU time at the default thread count against 1 thread;
- the .dat import alone (no mzML written) against `cp` of the file.
The generated files go to DIR (default BUILD/bench-work) and are removed at the end.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

SCIPY = """
import sys, time
import numpy as np
from scipy import ndimage
points = int(sys.argv[1])
j = np.arange(5000)
x = 0.01 * j
rows = [5.0 + 1000.0 * np.exp(-0.5 * ((x - 17.6) / 0.3) ** 2) + (j * 7 + s * 13) % 11 for s in range(1000)]
y = np.array(rows, dtype=np.float64)
start = time.perf_counter()
ndimage.gaussian_filter1d(y, sigma=points / 8.0, axis=1, mode="nearest", radius=(points - 1) // 2)
print(time.perf_counter() - start)
"""


def run(command, env=None):
    """Wall seconds and standard output of one run of `command`."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out, _ = process.communicate()
    wall = time.perf_counter() - start
    if process.returncode != 0:
        sys.exit(f"failed ({process.returncode}): {' '.join(map(str, command))}")
    return wall, out.decode()


def timed(command, env=None):
    """(wall, cpu) of one run of `command`, CPU from the children's resource usage."""
    before = os.times()
    wall, out = run(command, env)
    after = os.times()
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return wall, cpu, out


def threads_env(count):
    env = dict(os.environ)
    env.pop("OMP_NUM_THREADS", None)
    env.pop("OMP_WAIT_POLICY", None)
    env.pop("GOMP_SPINCOUNT", None)
    if count is not None:
        env["OMP_NUM_THREADS"] = str(count)
    return env


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    work = Path(args.work) if args.work else build / "bench-work"
    work.mkdir(parents=True, exist_ok=True)
    gauss = build / "bench" / "bench_gauss_filter"
    load = build / "bench" / "bench_mzml_load"
    ingest_bench = build / "bench" / "bench_raw_ingest"
    ingest = build / "bin" / "DriftRawIngest"
    mzml = work / "load.mzML"
    dat = work / "raw.dat"
    try:
        if not mzml.exists():
            subprocess.run([load, "--generate", mzml, "3700", "20000"], check=True, stdout=subprocess.DEVNULL)
        if not dat.exists():
            subprocess.run([ROOT / "scripts" / "generate-ims-raw", "--format", "dat", "--out", dat, "--min-mb", "300"],
                           check=True, stdout=subprocess.DEVNULL)
        print(f"mzML {mzml.stat().st_size / 1e6:.0f} MB, .dat {dat.stat().st_size / 1e6:.0f} MB, "
              f"{os.cpu_count()} CPUs, {args.rounds} rounds")
        times = {}

        def note(name, value):
            times.setdefault(name, []).append(value)

        for _ in range(args.rounds):
            for points in (3, 301):
                note(f"gauss{points}", float(run([gauss, "--once", str(points)])[1].split()[0]))
                note(f"scipy{points}", float(run(["/usr/bin/python3", "-c", SCIPY, str(points)])[1]))
            for threads in (None, 4):
                wall, cpu, _ = timed([load, "--peak-memory", mzml], threads_env(threads))
                note(f"load_wall_{threads}", wall)
                note(f"load_cpu_{threads}", cpu)
            for threads in (None, 1):
                _, cpu, _ = timed([ingest, "-in", dat, "-out", work / "raw.mzML", "-no_progress"], threads_env(threads))
                note(f"ingest_cpu_{threads}", cpu)
            note("import", timed([ingest_bench, "--import", dat])[0])
            note("cp", timed(["cp", dat, work / "copy.dat"])[0])
            (work / "copy.dat").unlink()

        m = {name: statistics.median(values) for name, values in times.items()}
        rows = [
            ("GaussFilter / scipy, 3 points", m["gauss3"], m["scipy3"], "<= 1"),
            ("GaussFilter / scipy, 301 points", m["gauss301"], m["scipy301"], "<= 2"),
            ("mzML load CPU, default / 4 threads", m["load_cpu_None"], m["load_cpu_4"], "<= 1.3"),
            ("mzML load wall, default / 4 threads", m["load_wall_None"], m["load_wall_4"], "<= 1"),
            ("DriftRawIngest CPU, default / 1 thread", m["ingest_cpu_None"], m["ingest_cpu_1"], "<= 1.3"),
            (".dat import / cp", m["import"], m["cp"], "<= 2"),
        ]
        for name, a, b, goal in rows:
            print(f"{name:42s} {a:8.3f} s / {b:8.3f} s = {a / b:5.2f}x  (goal {goal})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
