"""MobilityUnitSwitch end to end: drift-tube unit relations, the round trip back to drift time,
and refusals."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

work = imsmzml.workdir("MobilityUnitSwitch_")
UNITS = ["inverse_mobility", "inverse_reduced_mobility", "corrected_inverse_reduced_mobility"]


def path(name):
    return os.path.join(work, name)


def switch(source, target, unit, expect=0):
    return imsmzml.run("MobilityUnitSwitch", "-in", source, "-out", target, "-target_unit", unit, expect=expect)


# U = -4000 V, L = 10 cm, T = 300 K, P = 1000 mbar, Z = 2
conditions = {"U": -4000.0, "drift_tube_length": 10.0, "temperature": 300.0, "pressure": 1000.0,
              "correction_factor": 2.0, "drift_unit": "raw"}
drift = np.array([5.0, 10.0, 17.6, 21.123456789])
imsmzml.write_mzml(path("raw.mzML"), [(1.0, drift, [1, 2, 3, 4]), (2.0, drift, [4, 3, 2, 1])], conditions)

# 1/K = |U| t / L^2: 10 ms -> 4000 V * 0.01 s / 100 cm^2 = 0.4 V s/cm^2
inverse = 4000.0 * drift * 1e-3 / 100.0
reduced = inverse * (300.0 / 273.15) * (1013.25 / 1000.0)
expected = {"inverse_mobility": inverse, "inverse_reduced_mobility": reduced,
            "corrected_inverse_reduced_mobility": reduced / 2.0}
for unit in UNITS:
    switch(path("raw.mzML"), path(unit + ".mzML"), unit)
    spectra, meta, _ = imsmzml.read_mzml(path(unit + ".mzML"))
    assert meta["drift_unit"] == unit, meta
    assert np.allclose(spectra[1]["positions"], expected[unit], rtol=1e-12, atol=0), (unit, spectra[1]["positions"])
    assert abs(spectra[0]["positions"][1] - {"inverse_mobility": 0.4}.get(unit, spectra[0]["positions"][1])) < 1e-12

    # from this unit to every other and back to drift time
    for other in UNITS:
        switch(path(unit + ".mzML"), path("other.mzML"), other)
        switch(path("other.mzML"), path("back.mzML"), "raw")
        back, meta, _ = imsmzml.read_mzml(path("back.mzML"))
        assert meta["drift_unit"] == "raw"
        for spectrum in back:
            assert np.allclose(spectrum["positions"], drift, rtol=1e-9, atol=0), (unit, other, spectrum["positions"])

# refusals: no spectra (chromatograms only), no usable potential difference, unknown unit
imsmzml.write_mzml(path("chromatograms.mzML"), [], conditions, chromatograms=[([1.0, 2.0], [5.0, 6.0])])
result = switch(path("chromatograms.mzML"), path("refused.mzML"), "inverse_mobility", expect=11)
assert "The loaded file is empty." in result.stderr, result.stderr
assert not os.path.exists(path("refused.mzML"))

imsmzml.write_mzml(path("no_u.mzML"), [(1.0, drift, [1, 2, 3, 4])], dict(conditions, U=0.0))
result = switch(path("no_u.mzML"), path("refused.mzML"), "inverse_mobility", expect=13)
assert "'U'" in result.stderr and "non-zero" in result.stderr, result.stderr
assert not os.path.exists(path("refused.mzML"))
switch(path("raw.mzML"), path("refused.mzML"), "furlongs", expect=6)
print("ok")
