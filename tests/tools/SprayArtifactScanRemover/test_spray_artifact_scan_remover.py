#!/usr/bin/python3
"""End-to-end tests of SprayArtifactScanRemover on a generated map of 30 scans x 500 drift
points: a droplet that rises and falls back within the allowed variation is removed in every
scan it is present in; one that falls back by too little is kept; a steady peak is never a
candidate."""

import os
import re
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import imsmzml  # noqa: E402

SCANS, POINTS, STEP = 30, 500, 0.01
GONE_DT, GONE_SCANS = 2.0, (10, 11)     # 150, 140, then back to the baseline: removed
STAYS_DT, STAYS_SCANS = 3.5, (20, 21)   # 150, 150, then 60: falls by too little, kept


def generate(path):
    rng = np.random.RandomState(5)
    dt = np.arange(POINTS) * STEP
    scans = []
    for w in range(SCANS):
        y = 20.0 + rng.uniform(-1.0, 1.0, POINTS) + imsmzml.gaussian(dt, 1.0, 0.05, 200.0)
        if w in GONE_SCANS:
            y += imsmzml.gaussian(dt, GONE_DT, 0.04, 150.0 if w == GONE_SCANS[0] else 140.0)
        if w in STAYS_SCANS or w == STAYS_SCANS[-1] + 1:
            y += imsmzml.gaussian(dt, STAYS_DT, 0.04, 150.0 if w in STAYS_SCANS else 60.0)
        scans.append((w * 0.5, dt, y))
    imsmzml.write_mzml(path, scans)
    return [(rt, dt, np.asarray(y, dtype=np.float32)) for rt, dt, y in scans]


def test_droplets(work, original):
    out = os.path.join(work, "out.mzML")
    result = imsmzml.run("SprayArtifactScanRemover", "-in", os.path.join(work, "in.mzML"), "-out", out)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    detected = [re.fullmatch(r"detected droplet candidate at: \[(\S+) : (\S+)\] DT: (\S+)", l) for l in lines
                if l.startswith("detected")]
    removed = [re.fullmatch(r"remove droplet at: (\S+) (\S+)", l) for l in lines if l.startswith("remove")]
    assert len(lines) == 2 and all(detected) and all(removed), lines
    first, last = (GONE_SCANS[0] * 0.5, GONE_SCANS[-1] * 0.5)
    assert [tuple(float(g) for g in m.groups()) for m in detected] == [(first, last, GONE_DT)], lines
    assert [tuple(float(g) for g in m.groups()) for m in removed] == [(first, GONE_DT)], lines

    stored = imsmzml.scans(out)
    assert len(stored) == SCANS
    apex = int(round(GONE_DT / STEP))
    for w, ((rt, dt, before), (rt_out, dt_out, after)) in enumerate(zip(original, stored)):
        assert rt == rt_out and np.array_equal(dt, dt_out)
        changed = np.nonzero(before != after)[0]
        if w not in GONE_SCANS:
            assert changed.size == 0, (w, changed)
            continue
        # Replaced points lie within 0.5 of the apex, on the line between the two anchors.
        assert apex in changed and np.all(np.abs(dt[changed] - GONE_DT) < 0.5), (w, changed)
        left, right = changed[0] - 1, changed[-1] + 1
        line = before[left] + (dt[changed] - dt[left]) * (before[right] - before[left]) / (dt[right] - dt[left])
        assert np.allclose(after[changed], np.maximum(line, 0.0), rtol=1e-5), w
        assert after[apex] < 25.0
    # The kept droplet is still there.
    stays = int(round(STAYS_DT / STEP))
    assert stored[STAYS_SCANS[0]][2][stays] > 150.0


def test_narrow_width_limit_keeps_droplet(work, original):
    out = os.path.join(work, "narrow.mzML")
    result = imsmzml.run("SprayArtifactScanRemover", "-in", os.path.join(work, "in.mzML"), "-out", out,
                          "-max_fwhm", "0.01")
    assert result.returncode == 0, result.stderr
    assert "detected droplet candidate at: " in result.stdout and "remove droplet" not in result.stdout
    for (_, _, before), (_, _, after) in zip(original, imsmzml.scans(out)):
        assert np.array_equal(before, after)


if __name__ == "__main__":
    sys.exit(imsmzml.run_tests(globals(), generate))
