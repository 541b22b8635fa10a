#!/usr/bin/python3
"""End-to-end tests of SprayArtifactRemover on a generated map of 30 scans x 500 drift points:
a peak present in every scan is kept, a one-scan spike is replaced by a straight line, a bump
below "peak_bound" (after the narrow top-hat) is left; on both picker paths."""

import os
import re
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import imsmzml  # noqa: E402

SCANS, POINTS, STEP = 30, 500, 0.01
SPIKE_SCAN, SPIKE_DT = 15, 3.0
BUMP_SCAN, BUMP_DT = 20, 4.0
PEAK_DT = 1.5


def generate(path):
    rng = np.random.RandomState(3)
    dt = np.arange(POINTS) * STEP
    scans = []
    for w in range(SCANS):
        y = 20.0 + rng.uniform(-1.0, 1.0, POINTS) + imsmzml.gaussian(dt, PEAK_DT, 0.05, 200.0 + 5.0 * (w % 4))
        if w == SPIKE_SCAN:
            y += imsmzml.gaussian(dt, SPIKE_DT, 0.05, 300.0)
        if w == BUMP_SCAN:
            y += imsmzml.gaussian(dt, BUMP_DT, 0.1, 45.0)
        scans.append((w * 0.5, dt, y))
    imsmzml.write_mzml(path, scans)
    return [(rt, dt, np.asarray(y, dtype=np.float32)) for rt, dt, y in scans]


def sections(stdout):
    """Decision lines grouped by the "scan: " line that precedes them."""
    result = {}
    current = None
    for line in stdout.splitlines():
        match = re.fullmatch(r"scan: (\d+) RT: (\S+) picked: (\d+)", line)
        if match:
            current = int(match.group(1))
            result[current] = {"rt": float(match.group(2)), "picked": int(match.group(3)), "lines": []}
        else:
            assert current is not None, line
            result[current]["lines"].append(line)
    return result


def check_removal(original, stored, lines):
    """The spike's points lie on the line between the two untouched points around them."""
    assert lines[0].startswith("centroid: "), lines
    assert abs(float(lines[0].split()[1]) - SPIKE_DT) < 0.005, lines[0]
    changes = [tuple(line.split()) for line in lines[1:]]
    indices = [int(q) for q, _, _ in changes]
    assert indices == list(range(indices[0], indices[-1] + 1)), indices
    spike = int(round(SPIKE_DT / STEP))
    assert indices[0] < spike - 3 and indices[-1] > spike + 3, indices
    h, l = indices[0] - 1, indices[-1] + 1
    _, dt, before = original
    _, _, after = stored
    slope = (float(before[l]) - float(before[h])) / (dt[l] - dt[h])
    for q, value, old in changes:
        q = int(q)
        expected = (dt[q] - dt[h]) * slope + float(before[h])
        assert abs(float(value) - expected) < 1e-3 * max(1.0, abs(expected)), (q, value, expected)
        assert abs(float(old) - float(before[q])) < 1e-3 * float(before[q]), (q, old, before[q])
        assert after[q] >= 0.0 and abs(float(after[q]) - max(expected, 0.0)) < 1e-3 * max(1.0, expected), q
    untouched = np.ones(POINTS, dtype=bool)
    untouched[indices] = False
    assert np.array_equal(after[untouched], before[untouched])


def check_run(work, original, extra):
    out = os.path.join(work, "out.mzML")
    result = imsmzml.run("SprayArtifactRemover", "-in", os.path.join(work, "in.mzML"), "-out", out,
                          "-fwhm", "0.05", *extra)
    assert result.returncode == 0, result.stderr
    decided = sections(result.stdout)
    assert sorted(decided) == list(range(SCANS)), sorted(decided)
    stored = imsmzml.scans(out)
    assert len(stored) == SCANS

    for w in range(SCANS):
        section = decided[w]
        assert abs(section["rt"] - original[w][0]) < 1e-9
        assert abs(stored[w][0] - original[w][0]) < 1e-9
        assert np.array_equal(stored[w][1], original[w][1])
        saved = [l for l in section["lines"] if l.startswith("saved by window: ")]
        assert len(saved) == 1, section
        number, position, count = saved[0].split()[3:]
        assert int(number) == w and abs(float(position) - PEAK_DT) < 0.005 and int(count) >= 8, saved
        if w == SPIKE_SCAN:
            check_removal(original[w], stored[w], [l for l in section["lines"] if not l.startswith("saved")])
            continue
        if w == BUMP_SCAN:
            skipped = [l for l in section["lines"] if l.startswith("skipping at: ")]
            assert len(skipped) == 1, section
            match = re.fullmatch(r"skipping at: (\S+) with intensity: (\S+)", skipped[0])
            assert abs(float(match.group(1)) - BUMP_DT) < 0.01 and float(match.group(2)) < 30.0, skipped
        assert all(l.startswith(("saved", "skipping")) for l in section["lines"]), section
        assert np.array_equal(stored[w][2], original[w][2]), w


def test_both_pickers(work, original):
    check_run(work, original, [])
    check_run(work, original, ["-use_HiRes_pp"])


def test_window_zero_keeps_everything(work, original):
    out = os.path.join(work, "kept.mzML")
    result = imsmzml.run("SprayArtifactRemover", "-in", os.path.join(work, "in.mzML"), "-out", out,
                          "-fwhm", "0.05", "-filter:window", "0")
    assert result.returncode == 0, result.stderr
    assert "centroid: " not in result.stdout
    assert re.search(r"^saved by window: 15 3\.0\d* 1$", result.stdout, re.M), result.stdout
    for (_, _, before), (_, _, after) in zip(original, imsmzml.scans(out)):
        assert np.array_equal(before, after)


def test_negative_filter_options_refused(work, original):
    for option, value in (("-filter:window", "-1"), ("-filter:min_fraction", "-0.5")):
        out = os.path.join(work, "refused.mzML")
        result = imsmzml.run("SprayArtifactRemover", "-in", os.path.join(work, "in.mzML"), "-out", out,
                              option, value, expect=None)
        assert result.returncode == 6, (option, result.returncode, result.stderr)
        assert option[1:] in result.stderr, result.stderr
        assert not os.path.exists(out)


if __name__ == "__main__":
    sys.exit(imsmzml.run_tests(globals(), generate))
