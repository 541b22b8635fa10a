"""BaselineSubtractor end to end: median per spectrum (DT) and per drift position (RT)."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

work = imsmzml.workdir("BaselineSubtractor_")


def path(name):
    return os.path.join(work, name)


def subtract(spectra, *args, expect=0, chromatograms=()):
    imsmzml.write_mzml(path("in.mzML"), spectra, {"U": 4000.0}, chromatograms=chromatograms)
    out = path("out.mzML" if expect == 0 else "refused.mzML")
    result = imsmzml.run("BaselineSubtractor", "-in", path("in.mzML"), "-out", out, *args, expect=expect)
    if expect != 0:
        assert not os.path.exists(out), "a refused run wrote its output"
        return result, None
    return result, imsmzml.read_mzml(out)


grid = [0.0, 0.5, 1.0, 1.5]
# DT (default): the upper middle value is each scan's median; NaN sorts last and becomes 0
_, (spectra, _, processing) = subtract([(1.0, grid, [1, 2, 3, 4]), (2.0, grid[:3], [5, 1, 3]),
                                        (3.0, grid, [np.nan, 2, 9, 4]), (4.0, [], [])])
assert list(spectra[0]["intensities"]) == [0, 0, 0, 1], spectra[0]
assert list(spectra[1]["intensities"]) == [2, 0, 0], spectra[1]
assert list(spectra[2]["intensities"]) == [0, 0, 0, 0], spectra[2]  # median 9 of 2, 4, 9, NaN
assert len(spectra[3]["positions"]) == 0 and spectra[3]["rt"] == 4.0
assert list(spectra[0]["positions"]) == grid
assert processing[spectra[0]["processing"]][-1][1][0] == "MS:1000543", processing

# RT: median over scans at each drift position
_, (spectra, _, _) = subtract([(1.0, grid[:2], [4, 1]), (2.0, grid[:2], [10, 1]), (3.0, grid[:2], [6, 3])],
                              "-filter_dim", "RT")
assert [list(s["intensities"]) for s in spectra] == [[0, 0], [4, 0], [0, 2]], spectra

# A map without spectra is written; its chromatograms get the processing record
_, (spectra, _, _) = subtract([], "-filter_dim", "RT", chromatograms=[([1.0, 2.0], [3.0, 4.0])])
assert spectra == []

# RT needs equal lengths and positions
for scans, message in [([(1.0, grid, [1, 2, 3, 4]), (2.0, grid[:3], [1, 2, 3])],
                        "Input spectra have different lengths. This is not valid when filterig along RT - terminating"),
                       ([(1.0, grid, [1, 2, 3, 4]), (2.0, [0.0, 0.5, 1.1, 1.5], [1, 2, 3, 4])],
                        "Input spectra have different sampling positions. This is not valid when filterig along RT - "
                        "terminating")]:
    result, _ = subtract(scans, "-filter_dim", "RT", expect=11)
    assert message in result.stderr, result.stderr
imsmzml.run("BaselineSubtractor", "-in", path("in.mzML"), "-out", path("x.mzML"), "-filter_dim", "MZ", expect=6)
print("ok")
