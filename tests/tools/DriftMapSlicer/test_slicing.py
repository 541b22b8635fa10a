"""DriftMapSlicer end to end: ranges, dead time, drift and RT resampling, error paths."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

work = imsmzml.workdir("DriftMapSlicer_")
CONDITIONS = {"U": 4000.0, "drift_tube_length": 10.0, "drift_unit": "raw", "dead_time_rt": 1.5}


def path(name):
    return os.path.join(work, name)


def slicer(source, *args, expect=0):
    """Runs the slicer; a refused run must leave no output file."""
    name = path("out.mzML" if expect == 0 else "refused.mzML")
    result = imsmzml.run("DriftMapSlicer", "-in", source, "-out", name, *args, expect=expect)
    if expect != 0:
        assert not os.path.exists(name), f"a refused run wrote {name}"
    return result, (imsmzml.read_mzml(name) if expect == 0 else None)


def rts(spectra):
    return [s["rt"] for s in spectra]


# 30 scans at RT 0, 1, ..., 29 s; drift positions 0, 0.5, ..., 4.5 ms; intensity rt * 10 + index
grid = np.arange(10) * 0.5
scans = [(float(rt), grid, rt * 10.0 + np.arange(10)) for rt in range(30)]
imsmzml.write_mzml(path("map.mzML"), scans, CONDITIONS)

# Ranges are half-open: 10 <= RT < 20, 1 <= DT < 3
_, (spectra, meta, _) = slicer(path("map.mzML"), "-rt", "10:20", "-dt", "1:3")
assert rts(spectra) == [float(rt) for rt in range(10, 20)], rts(spectra)
assert list(spectra[0]["positions"]) == [1.0, 1.5, 2.0, 2.5], spectra[0]["positions"]
assert float(meta["dead_time_rt"]) == 1.5, meta

# Dead time: shifted by the lower bound, added to dead_time_rt; processing record of action 11
_, (spectra, meta, processing) = slicer(path("map.mzML"), "-rt", "10:20", "-dead_time_rt")
assert rts(spectra) == [float(rt) for rt in range(10)], rts(spectra)
assert float(meta["dead_time_rt"]) == 11.5, meta
assert processing[spectra[0]["processing"]][-1][1][0] == "MS:1001486", processing

# The flag without a lower bound warns and leaves RTs and dead time alone
result, (spectra, meta, _) = slicer(path("map.mzML"), "-rt", ":20", "-dead_time_rt")
assert rts(spectra)[0] == 0.0 and float(meta["dead_time_rt"]) == 1.5, (rts(spectra)[:2], meta)
assert "needs a lower RT bound" in result.stderr, result.stderr

# Drift resampling, step 2: grid 0, 1, ..., 4 holding the means of the points around each
ones = [(float(rt), np.arange(5.0), np.ones(5)) for rt in range(3)]
imsmzml.write_mzml(path("ones.mzML"), ones, CONDITIONS)
_, (spectra, _, _) = slicer(path("ones.mzML"), "-resample_step_dt", "2")
assert list(spectra[0]["positions"]) == [0.0, 2.0, 4.0], spectra[0]["positions"]
assert np.allclose(spectra[1]["intensities"], [1, 1, 1]), spectra[1]["intensities"]

# RT resampling: keep 0, 4, 8, ..., 28 and the last (29)
kept = [float(rt) for rt in range(0, 30, 4)] + [29.0]
_, (spectra, _, _) = slicer(path("map.mzML"), "-resample_step_rt", "4")
assert rts(spectra) == kept, rts(spectra)
assert np.array_equal(spectra[1]["intensities"], scans[4][2]), "simple mode must not smooth"

# moving average over RT, half window 2: interior points are means of 5 scans
_, (spectra, _, _) = slicer(path("map.mzML"), "-resample_step_rt", "4", "-resample_mode_rt", "moving_average")
assert rts(spectra) == kept and list(spectra[1]["positions"]) == list(grid)
intensities = np.array([s[2] for s in scans])
assert np.allclose(spectra[1]["intensities"], intensities[2:7].mean(axis=0)), spectra[1]["intensities"]
assert np.allclose(spectra[0]["intensities"], intensities[0:3].mean(axis=0)), spectra[0]["intensities"]
assert [s["id"] for s in spectra[:3]] == ["scan=1", "scan=5", "scan=9"], "native IDs survive the smoothing"

# gauss over RT: a peak at RT 12 spreads to its neighbours, positions unchanged
peak = [(float(rt), grid, np.where(grid == 2.0, 100.0 if rt == 12 else 1.0, 1.0)) for rt in range(30)]
imsmzml.write_mzml(path("peak.mzML"), peak, CONDITIONS)
_, (spectra, _, _) = slicer(path("peak.mzML"), "-resample_step_rt", "2", "-resample_mode_rt", "gauss",
                            "-algorithm:gauss:gaussian_width", "8")
assert rts(spectra) == [float(rt) for rt in range(0, 30, 2)] + [29.0], rts(spectra)
column = np.array([s["intensities"][4] for s in spectra])
assert 1.0 < column[6] < 100.0 and column[5] > 1.0 and abs(column[5] - column[7]) < 1e-3, column
assert np.allclose([s["intensities"][0] for s in spectra][1:-1], 1.0, rtol=1e-5)

# the mode only acts with a step above 1
_, (spectra, _, _) = slicer(path("peak.mzML"), "-resample_mode_rt", "gauss")
assert len(spectra) == 30 and spectra[12]["intensities"][4] == 100.0

# Error paths
result, _ = slicer(path("map.mzML"), "-rt", "ten:20", expect=6)
assert "Invalid boundary given: " in result.stdout + result.stderr and "Aborting!" in result.stdout + result.stderr
for args, message in [(["-rt", "100:200", "-resample_step_dt", "2"], "No resampling possible on empty experiment"),
                      (["-rt", "100:200", "-resample_step_rt", "2"], "No resampling possible on empty experiment"),
                      (["-dt", "0:0.5", "-resample_step_dt", "2"],
                       "No resampling possible on spectrum with less than two points -- aborting")]:
    result, _ = slicer(path("map.mzML"), *args, expect=12)
    assert message in result.stderr, (args, result.stderr)
imsmzml.write_mzml(path("flat.mzML"), [(0.0, [1.0, 1.0, 2.0], [1, 2, 3])], CONDITIONS)
result, _ = slicer(path("flat.mzML"), "-resample_step_dt", "3", expect=12)
assert "No resampling possible on spectrum whose first two points are not in increasing order" in result.stderr
slicer(path("map.mzML"), "-resample_step_dt", "0", expect=6)
result, _ = slicer(path("map.mzML"), "-resample_step_rt", "2", "-resample_mode_rt", "gauss",
                   "-algorithm:gauss:gaussian_width", "0", expect=6)
assert "invalid value of the option -algorithm:gauss:gaussian_width: 0 is not a positive width" in result.stderr

# Smoothing over RT transposes the map: scans on their own grids (LC-MS-like data) would become one
# spectrum per point, which is refused up front
# (past the 256 MiB a transposition may take anyway, at about 170 bytes per new spectrum)
scattered = [(float(rt), np.arange(820000) + 0.5 * rt, np.ones(820000)) for rt in range(2)]
imsmzml.write_mzml(path("scattered.mzML"), scattered, CONDITIONS, compress=True)
result, _ = slicer(path("scattered.mzML"), "-resample_step_rt", "2", "-resample_mode_rt", "gauss", expect=11)
assert "scattered.mzML' cannot be smoothed over RT" in result.stderr, result.stderr
assert "do not share their drift positions" in result.stderr, result.stderr
print("ok")
