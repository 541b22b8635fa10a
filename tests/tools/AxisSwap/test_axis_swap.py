"""AxisSwap end to end: one spectrum per drift position, and twice gives the input back."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

work = imsmzml.workdir("AxisSwap_")


def path(name):
    return os.path.join(work, name)


grid = np.arange(6) * 0.25
scans = [(0.5 * rt, grid, np.arange(6) + 10.0 * rt) for rt in range(4)]
meta = {"U": 4000.0, "drift_unit": "raw", "dead_time_rt": 2.0}
imsmzml.write_mzml(path("map.mzML"), scans, meta, chromatograms=[([0.0, 0.5, 1.0], [1.0, 2.0, 3.0])])

imsmzml.run("AxisSwap", "-in", path("map.mzML"), "-out", path("once.mzML"))
once, once_meta, processing = imsmzml.read_mzml(path("once.mzML"))
assert [s["rt"] for s in once] == list(grid), [s["rt"] for s in once]
assert list(once[2]["positions"]) == [0.0, 0.5, 1.0, 1.5], once[2]
assert list(once[2]["intensities"]) == [2.0, 12.0, 22.0, 32.0], once[2]
chromatogram_refs = imsmzml.chromatogram_processing(path("once.mzML"))
assert len(chromatogram_refs) == 1
for reference in [s["processing"] for s in once] + chromatogram_refs:
    assert processing[reference][-1][1][0] == "MS:1000543", processing

imsmzml.run("AxisSwap", "-in", path("once.mzML"), "-out", path("twice.mzML"))
twice, twice_meta, _ = imsmzml.read_mzml(path("twice.mzML"))
assert twice_meta == once_meta, (once_meta, twice_meta)
assert float(twice_meta["U"]) == 4000.0 and float(twice_meta["dead_time_rt"]) == 2.0, twice_meta
assert len(twice) == len(scans)
for spectrum, (rt, positions, intensities) in zip(twice, scans):
    assert spectrum["rt"] == rt and np.array_equal(spectrum["positions"], positions), spectrum
    assert np.array_equal(spectrum["intensities"], intensities), spectrum

# Two scans at one RT, a NaN RT and a repeated drift position: every point survives, twice gives
# the map back
nan = float("nan")
twin_grid = [0.0, 0.5, 0.5, 1.0]
awkward = [(1.0, twin_grid, [1, 2, 3, 4]), (1.0, twin_grid, [5, 6, 7, 8]), (2.0, twin_grid, [9, 10, 11, 12]),
           (nan, twin_grid, [13, 14, 15, 16])]
imsmzml.write_mzml(path("awkward.mzML"), awkward, meta)
imsmzml.run("AxisSwap", "-in", path("awkward.mzML"), "-out", path("awkward_once.mzML"))
once, _, _ = imsmzml.read_mzml(path("awkward_once.mzML"))
assert len(once) == 4 and sum(s["intensities"].sum() for s in once) == 136.0, once
assert np.array_equal(once[1]["positions"], [1.0, 1.0, 2.0, nan], equal_nan=True), once[1]
imsmzml.run("AxisSwap", "-in", path("awkward_once.mzML"), "-out", path("awkward_twice.mzML"))
twice, _, _ = imsmzml.read_mzml(path("awkward_twice.mzML"))
assert len(twice) == len(awkward), twice
for spectrum, (rt, positions, intensities) in zip(twice, awkward):
    assert np.array_equal([spectrum["rt"]], [rt], equal_nan=True), spectrum
    assert np.array_equal(spectrum["positions"], positions) and np.array_equal(spectrum["intensities"], intensities)

# Scans at one RT whose points could only be told apart by order are refused, nothing is written
imsmzml.write_mzml(path("ambiguous.mzML"), [(1.0, [0.0], [1.0]), (1.0, [0.5], [2.0])], meta)
result = imsmzml.run("AxisSwap", "-in", path("ambiguous.mzML"), "-out", path("ambiguous_out.mzML"), expect=11)
assert "ambiguous.mzML' cannot be exchanged" in result.stderr and "share the retention time 1" in result.stderr
assert not os.path.exists(path("ambiguous_out.mzML"))

# an empty map passes
imsmzml.write_mzml(path("empty.mzML"), [], meta)
imsmzml.run("AxisSwap", "-in", path("empty.mzML"), "-out", path("empty_out.mzML"))
assert imsmzml.read_mzml(path("empty_out.mzML"))[0] == []
print("ok")
