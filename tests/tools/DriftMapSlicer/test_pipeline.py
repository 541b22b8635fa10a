"""The IMS map pipeline on a generated raw file: DriftRawIngest -> DriftMapSlicer ->
BaselineSubtractor (DT, RT) -> AxisSwap twice -> MobilityUnitSwitch there and back ->
PlotTableWriter. Each step is checked against the previous step's file, recomputed with numpy."""

import os
import subprocess
import sys

import numpy as np

source = os.environ.get("TARVEX_SOURCE", "../../..")
sys.path.insert(0, os.path.join(source, "tests", "tools"))
import imsmzml  # noqa: E402

work = imsmzml.workdir("ims_pipeline_")


def path(name):
    return os.path.join(work, name)


def load(name):
    return imsmzml.read_mzml(path(name))


def matrix(spectra):
    return np.array([s["intensities"] for s in spectra])


# 120 scans every 0.5 s starting at 1 s, 400 samples at 10 kHz: drift 0 .. 39.9 ms every 0.1 ms
subprocess.run(["/usr/bin/python3", os.path.join(source, "scripts", "generate-ims-raw"), "--format", "dat",
                "--out", path("run.dat"), "--spectra", "120", "--samples", "400", "--frequency", "10000",
                "--interval", "500", "--start", "1000"], check=True, capture_output=True)
imsmzml.run("DriftRawIngest", "-in", path("run.dat"), "-out", path("raw.mzML"), "-U", "4000", "-L", "10",
            "-T", "300", "-P", "1000", "-Z", "2", "-D", "0.5")
raw, raw_meta, _ = load("raw.mzML")
assert len(raw) == 120 and raw[0]["rt"] == 0.5 and float(raw_meta["dead_time_rt"]) == 0.5, (raw[0]["rt"], raw_meta)
drift = raw[0]["positions"]

# --- DriftMapSlicer: half-open ranges, dead time, drift step 2, RT step 3 with each mode
rt_low, rt_high, dt_low, dt_high = 10.0, 40.0, 5.0, 35.0
inside = [s for s in raw if rt_low <= s["rt"] < rt_high]
columns = (drift >= dt_low) & (drift < dt_high)
cut = matrix(inside)[:, columns]
cut_drift = drift[columns]
assert inside[0]["rt"] == 10.0 and inside[-1]["rt"] == 39.5 and cut_drift[-1] < 35.0


def resample_drift(values, positions, step):
    """The resampler's split onto the grid of `step` points, then the end/inner correction."""
    spacing = step * (positions[1] - positions[0])
    count = int(np.ceil((positions[-1] - positions[0]) / spacing + 1))
    grid = np.zeros((values.shape[0], count))
    index = np.clip(np.floor((positions - positions[0]) / spacing).astype(int), 0, count - 1)
    for j, (k, x) in enumerate(zip(index, positions)):
        grid[:, k] += values[:, j] * abs(x - (positions[0] + (k + 1) * spacing)) / spacing
        if k + 1 < count:
            grid[:, k + 1] += values[:, j] * abs(x - (positions[0] + k * spacing)) / spacing
    grid[:, 0] /= (step - 1) * 0.5 + 1
    grid[:, -1] /= (step - 1) * 0.5 + 1
    grid[:, 1:-1] /= step
    return grid, positions[0] + np.arange(count) * spacing


def moving_average(values, half):
    out = np.empty_like(values)
    for i in range(values.shape[0]):
        out[i] = values[max(0, i - half):i + half + 1].mean(axis=0)
    return out


expected_grid, expected_positions = resample_drift(cut, cut_drift, 2)
keep = list(range(0, len(inside), 3)) + ([len(inside) - 1] if (len(inside) - 1) % 3 else [])
slice_args = ["-rt", f"{rt_low}:{rt_high}", "-dt", f"{dt_low}:{dt_high}", "-dead_time_rt",
              "-resample_step_dt", "2", "-resample_step_rt", "3"]
for mode in ["simple", "moving_average", "gauss"]:
    imsmzml.run("DriftMapSlicer", "-in", path("raw.mzML"), "-out", path(f"sliced_{mode}.mzML"), *slice_args,
                "-resample_mode_rt", mode, "-algorithm:gauss:gaussian_width", "4")
    sliced, meta, _ = load(f"sliced_{mode}.mzML")
    assert float(meta["dead_time_rt"]) == 0.5 + rt_low, meta
    assert [s["rt"] for s in sliced] == [inside[i]["rt"] - rt_low for i in keep], [s["rt"] for s in sliced]
    assert np.allclose(sliced[0]["positions"], expected_positions, rtol=0, atol=1e-12)
    if mode == "simple":
        assert np.allclose(matrix(sliced), expected_grid[keep], rtol=1e-5, atol=1e-4)
    elif mode == "moving_average":
        assert np.allclose(matrix(sliced), moving_average(expected_grid, 1)[keep], rtol=1e-5, atol=1e-4)
    else:  # smoothed over RT: lower maxima, other values than the plain keep
        smoothed, plain = matrix(sliced), expected_grid[keep]
        assert smoothed.max() < plain.max() and not np.allclose(smoothed, plain, rtol=1e-3)
sliced, sliced_meta, _ = load("sliced_simple.mzML")

# --- BaselineSubtractor: per spectrum, then per drift position
imsmzml.run("BaselineSubtractor", "-in", path("sliced_simple.mzML"), "-out", path("base_dt.mzML"))
values = matrix(sliced)
upper_median = np.sort(values, axis=1)[:, values.shape[1] // 2][:, None]
assert np.allclose(matrix(load("base_dt.mzML")[0]), np.maximum(values - upper_median, 0), rtol=1e-6, atol=1e-5)
imsmzml.run("BaselineSubtractor", "-in", path("sliced_simple.mzML"), "-out", path("base_rt.mzML"), "-filter_dim",
            "RT")
upper_median = np.sort(values, axis=0)[values.shape[0] // 2][None, :]
based, based_meta, _ = load("base_rt.mzML")
assert np.allclose(matrix(based), np.maximum(values - upper_median, 0), rtol=1e-6, atol=1e-5)

# --- AxisSwap twice gives the map back
imsmzml.run("AxisSwap", "-in", path("base_rt.mzML"), "-out", path("swapped.mzML"))
swapped = load("swapped.mzML")[0]
assert len(swapped) == len(based[0]["positions"]) and swapped[0]["rt"] == based[0]["positions"][0]
imsmzml.run("AxisSwap", "-in", path("swapped.mzML"), "-out", path("swapped_back.mzML"))
back, back_meta, _ = load("swapped_back.mzML")
assert back_meta == based_meta and len(back) == len(based)
for a, b in zip(back, based):
    assert a["rt"] == b["rt"] and np.array_equal(a["positions"], b["positions"])
    assert np.array_equal(a["intensities"], b["intensities"])

# --- MobilityUnitSwitch there and back
imsmzml.run("MobilityUnitSwitch", "-in", path("swapped_back.mzML"), "-out", path("mobility.mzML"), "-target_unit",
            "corrected_inverse_reduced_mobility")
mobility, meta, _ = load("mobility.mzML")
factor = 4000.0 * 1e-3 / 100.0 * (300.0 / 273.15) * (1013.25 / 1000.0) / 2.0
assert meta["drift_unit"] == "corrected_inverse_reduced_mobility"
assert np.allclose(mobility[3]["positions"], back[3]["positions"] * factor, rtol=1e-12, atol=0)
imsmzml.run("MobilityUnitSwitch", "-in", path("mobility.mzML"), "-out", path("drift.mzML"), "-target_unit", "raw")
restored, meta, _ = load("drift.mzML")
assert meta["drift_unit"] == "raw"
for a, b in zip(restored, back):
    assert np.allclose(a["positions"], b["positions"], rtol=1e-9, atol=0)
    assert np.array_equal(a["intensities"], b["intensities"])

# --- PlotTableWriter: one row per peak, an empty line after each spectrum
imsmzml.run("PlotTableWriter", "-in", path("drift.mzML"), "-out", path("plot.tsv"))
with open(path("plot.tsv"), encoding="ascii") as table:
    lines = table.read().split("\n")
assert lines[0] == "RT\tDT\tINT"
blocks = "\n".join(lines[1:]).split("\n\n")
for block, spectrum in zip(blocks, restored):
    rows = np.array([[float(v) for v in row.split("\t")] for row in block.strip("\n").split("\n")])
    assert np.allclose(rows[:, 0], spectrum["rt"], rtol=1e-14)
    assert np.allclose(rows[:, 1], spectrum["positions"], rtol=1e-14)
    assert np.allclose(rows[:, 2], spectrum["intensities"], rtol=1e-5, atol=0)  # 6 digits
assert sum(1 for line in lines[1:] if line) == sum(len(s["positions"]) for s in restored)
print("ok")
