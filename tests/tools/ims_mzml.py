"""Runner of the spray-artifact end-to-end tests: scans written with the shared fixture writer
(imsmzml), the programs' output read back independently with pymzml."""

import os
import subprocess

import numpy as np

import imsmzml


def write_mzml(path, scans):
    """`scans`: list of (RT in seconds, drift times, intensities)."""
    imsmzml.write_mzml(path, scans)


def read_mzml(path):
    """(RT, drift times, intensities as float32) of every spectrum, in file order."""
    import pymzml
    scans = []
    for spectrum in pymzml.run.Reader(path):
        rt, unit = spectrum.scan_time
        scans.append((rt if unit == "second" else rt * 60.0, np.asarray(spectrum.mz, dtype=float),
                      np.asarray(spectrum.i, dtype=np.float32)))
    return scans


def gaussian(positions, centre, fwhm, height):
    sigma = fwhm / 2.3548200450309493
    return height * np.exp(-0.5 * ((positions - centre) / sigma) ** 2)


def run(program, *args):
    bin_dir = os.environ["TARVEX_BIN"]
    return subprocess.run([os.path.join(bin_dir, program), "-no_progress", *args], capture_output=True, text=True,
                          timeout=300)


def run_tests(tests, generate, name="in.mzML"):
    """Runs every function named test_* of `tests` (a module's globals) with the work folder and
    the scans that `generate(path)` wrote there; returns the exit code (77 without TARVEX_BIN)."""
    import tempfile
    import traceback
    if not os.environ.get("TARVEX_BIN"):
        print("TARVEX_BIN not set")
        return 77
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        original = generate(os.path.join(work, name))
        for test_name, test in sorted(tests.items()):
            if not test_name.startswith("test_"):
                continue
            try:
                test(work, original)
                print("ok", test_name)
            except Exception:
                failed += 1
                print("FAILED", test_name)
                traceback.print_exc()
    return 1 if failed else 0
