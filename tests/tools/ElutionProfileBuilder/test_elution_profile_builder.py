#!/usr/bin/python3
"""ElutionProfileBuilder end to end on a generated centroided IMS map: every profile against the
map's intensities at the feature's drift position (recomputed here with numpy), the drift spectra,
the seven export modes and the refused combinations, native ids, split files, the ASCII file, the
centroid text file and its broken lines."""

import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import imsmzml  # noqa: E402

SOURCE = os.environ.get("TARVEX_SOURCE", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
GENERATOR = os.path.join(SOURCE, "scripts", "generate-ims-centroided")
DRIFT_TOLERANCE = 0.1  # the export's default "drift_tolerance"
NO_RAW_FILE = ("Warning: No raw data file found in processing info of mzML file - please re-run pipeline with "
               "latest version of DriftRawIngest to enable check for matching source raw data files (.dat)")


def number_text(value):
    """The suite's text of a double for the values used here (shortest round trip, no ".0")."""
    text = repr(float(value))
    return text[:-2] if text.endswith(".0") else text


def write_features(path, features):
    """featureXML with one feature per (unique id, RT, drift)."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<featureMap version="1.0" unique_id="1">', "<featureList>"]
    for unique_id, rt, drift in features:
        lines.append(f'<feature unique_id="{unique_id}" rt="{rt!r}" mz="{drift!r}" intensity="1" width="0" '
                     'quality="0" charge="0"/>')
    lines += ["</featureList>", "</featureMap>"]
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


def read_features(path):
    """(unique id, RT, drift) of every top-level feature of a featureXML file."""
    import xml.etree.ElementTree as ET
    features = ET.parse(path).getroot().find("featureList").findall("feature")
    return [(int(f.get("unique_id")), float(f.get("rt")), float(f.get("mz"))) for f in features]


def expected_profile(scans, drift):
    """(RTs, intensities) of the profile at `drift`: per spectrum with peaks, the nearest peak's
    intensity (the left one on a tie) when it lies within the tolerance, else 0; None when no
    spectrum has a peak that near."""
    rts, values, any_within = [], [], False
    for rt, positions, intensities in sorted(scans, key=lambda s: s[0]):
        if positions.size == 0:
            continue
        distance = np.abs(positions - drift)
        nearest = int(np.argmin(distance))
        within = distance[nearest] <= DRIFT_TOLERANCE
        any_within |= bool(within)
        rts.append(rt)
        values.append(float(intensities[nearest]) if within else 0.0)
    return (np.array(rts), np.array(values)) if any_within else None


def nearest_scan(scans, rt, tolerance):
    """The scan strictly nearest to `rt` within `tolerance`, or None."""
    ordered = sorted(scans, key=lambda s: s[0])
    after = next((i for i, s in enumerate(ordered) if s[0] >= rt), len(ordered))
    a = abs(ordered[after][0] - rt) if after < len(ordered) else np.inf
    b = abs(ordered[after - 1][0] - rt) if after > 0 else np.inf
    if a < b and a < tolerance:
        return ordered[after]
    if b < a and b < tolerance:
        return ordered[after - 1]
    return None


def build(work, *args, expect=0):
    return imsmzml.run("ElutionProfileBuilder", "-in_spec", os.path.join(work, "map.mzML"), *args, expect=expect)


def check_profiles(work, features, scans, out):
    """Every chromatogram of `out` is the expected profile of its feature, in feature order."""
    expected = [(f, expected_profile(scans, f[2])) for f in features]
    expected = [(f, p) for f, p in expected if p is not None]
    chromatograms = imsmzml.read_chromatograms(out)
    assert len(chromatograms) == len(expected), (len(chromatograms), len(expected))
    for chromatogram, ((_, _, drift), (rts, values)) in zip(chromatograms, expected):
        assert chromatogram["precursor_mz"] == drift
        assert np.array_equal(chromatogram["times"], rts)
        assert np.array_equal(chromatogram["intensities"].astype(np.float32), values.astype(np.float32))
    return expected


def test_profiles_and_drift_spectra_of_found_features(work, sources):
    scans = imsmzml.scans(os.path.join(work, "map.mzML"))
    tolerance = 2 * (scans[-1][0] - scans[0][0]) / len(scans)
    for name, features_path in sources:
        features = read_features(features_path)
        assert features, name
        out, out_spec = os.path.join(work, f"{name}.mzML"), os.path.join(work, f"{name}_spec.mzML")
        result = build(work, "-in_feat", features_path, "-out", out, "-out_spec", out_spec)
        assert NO_RAW_FILE in result.stderr, result.stderr
        expected = check_profiles(work, features, scans, out)
        assert imsmzml.read_mzml(out)[0] == []

        drift_spectra = imsmzml.read_mzml(out_spec)[0]
        wanted = [(f, nearest_scan(scans, f[1], tolerance)) for f, _ in expected]
        wanted = sorted([(f, s) for f, s in wanted if s is not None], key=lambda pair: pair[0][1])
        assert len(drift_spectra) == len(wanted) > 0, (len(drift_spectra), len(wanted))
        for i, (spectrum, ((_, rt, _), scan)) in enumerate(zip(drift_spectra, wanted)):
            assert spectrum["id"] == f"index={i}"
            assert spectrum["rt"] == rt and spectrum["level"] == 1
            assert np.array_equal(spectrum["positions"], scan[1])
            assert np.array_equal(spectrum["intensities"].astype(np.float32), scan[2])


def test_a_spectrum_without_a_finite_rt_leaves_the_default_tolerance_alone(work, sources):
    text = open(os.path.join(work, "map.mzML"), encoding="utf-8").read()
    start = text.rindex('name="scan start time" value="') + len('name="scan start time" value="')
    with open(os.path.join(work, "nan.mzML"), "w", encoding="utf-8") as out:
        out.write(text[:start] + "nan" + text[text.index('"', start):])
    for name, features_path in sources:
        counts = []
        for map_name in ("map.mzML", "nan.mzML"):
            out, out_spec = os.path.join(work, f"{name}_t.mzML"), os.path.join(work, f"{name}_t_spec.mzML")
            result = imsmzml.run("ElutionProfileBuilder", "-in_spec", os.path.join(work, map_name), "-in_feat",
                                 features_path, "-out", out, "-out_spec", out_spec)
            counts.append(len(imsmzml.read_mzml(out_spec)[0]))
        assert "1 of 150 spectra have an RT that is not a finite number" in result.stderr, result.stderr
        assert counts[1] == counts[0] > 0, (name, counts)


def test_export_modes(work, sources):
    features_path = sources[0][1]
    scans = imsmzml.scans(os.path.join(work, "map.mzML"))
    scan_rts = np.array(sorted(rt for rt, positions, _ in scans if positions.size))
    n_profiles = len(check_profiles(work, read_features(features_path), scans, build_mode(work, features_path, 1)))
    # mode: (options, profiles as chromatograms, drift spectra in out, profile level, drift level)
    modes = {3: ([], True, True, None, 1), 4: (["-chrom_export", "MS2"], False, True, 2, 1),
             5: (["-spectra_export", "MS2", "-chrom_export", "MS1"], False, True, 1, 2),
             6: (["-spectra_export", "None", "-chrom_export", "MS1"], False, False, 1, None),
             7: (["-spectra_export", "None"], True, False, None, None)}
    for mode, (options, chromatogram_form, with_drift, profile_level, drift_level) in modes.items():
        out = os.path.join(work, f"mode{mode}.mzML")
        build(work, "-in_feat", features_path, "-out", out, *options)
        spectra = imsmzml.read_mzml(out)[0]
        assert [s["id"] for s in spectra] == [f"scan={i}" for i in range(len(spectra))], mode
        assert [s["rt"] for s in spectra] == sorted(s["rt"] for s in spectra), mode
        chromatograms = imsmzml.read_chromatograms(out)
        assert len(chromatograms) == (n_profiles if chromatogram_form else 0), mode
        profiles = [s for s in spectra if np.array_equal(s["positions"], scan_rts)]
        drift = [s for s in spectra if not np.array_equal(s["positions"], scan_rts)]
        assert len(profiles) == (0 if chromatogram_form else n_profiles), (mode, len(profiles))
        assert bool(drift) == with_drift, mode
        assert all(s["level"] == profile_level for s in profiles), mode
        assert all(s["level"] == drift_level for s in drift), mode
    # Mode 4 puts the profile spectra 0.00001 s after the centroid RT, mode 5 the drift spectra.
    rts = [f[1] for f in read_features(features_path)]
    mode4 = imsmzml.read_mzml(os.path.join(work, "mode4.mzML"))[0]
    assert all(min(abs(s["rt"] - 0.00001 - rt) for rt in rts) < 1e-9 for s in mode4 if s["level"] == 2)

    # Mode 2: profile spectra in out, drift spectra in out_spec.
    out, out_spec = os.path.join(work, "mode2.mzML"), os.path.join(work, "mode2_spec.mzML")
    build(work, "-in_feat", features_path, "-out", out, "-out_spec", out_spec, "-chrom_export", "MS1")
    profiles = imsmzml.read_mzml(out)[0]
    assert len(profiles) == n_profiles and imsmzml.read_chromatograms(out) == []
    assert imsmzml.read_mzml(out_spec)[0][0]["id"] == "index=0"


def build_mode(work, features_path, mode):
    out = os.path.join(work, f"mode{mode}.mzML")
    build(work, "-in_feat", features_path, "-out", out, "-out_spec", os.path.join(work, f"mode{mode}_spec.mzML"))
    return out


def test_refused_combinations(work, sources):
    features_path = sources[0][1]
    refused = [(["-chrom_export", "MS1"], False), (["-out_spec", "x_spec.mzML", "-spectra_export", "None"], True),
               (["-out_spec", "x_spec.mzML", "-chrom_export", "MS2"], True),
               (["-spectra_export", "MS2", "-chrom_export", "Chr"], False), (["-spectra_export", "None",
                                                                             "-chrom_export", "MS2"], False)]
    for options, two_files in refused:
        out = os.path.join(work, "refused.mzML")
        args = [a if not a.endswith("_spec.mzML") else os.path.join(work, a) for a in options]
        result = build(work, "-in_feat", features_path, "-out", out, *args, expect=6)
        chrom = options[options.index("-chrom_export") + 1] if "-chrom_export" in options else "Chr"
        spectra = options[options.index("-spectra_export") + 1] if "-spectra_export" in options else "MS1"
        tail = " using two output files." if two_files else " using a single output file."
        message = f'Invalid combination of parameters: "chrom_export" = {chrom} "spectra_export" = {spectra}{tail}'
        assert message in result.stderr, result.stderr
        assert not os.path.exists(out) and not os.path.exists(os.path.join(work, "x_spec.mzML"))

    result = build(work, "-out", os.path.join(work, "none.mzML"), expect=13)
    assert "Either in-feat or in-txt file must be provided!" in result.stderr


def test_split_files_and_a_feature_without_id(work, sources):
    # Nice numbers for the names; a repeat of the first feature's RT and drift gets its own file;
    # the last feature has no unique id, so its file cannot be named.
    scans = imsmzml.scans(os.path.join(work, "map.mzML"))
    planted = read_features(sources[0][1])
    features = [(101 + i, round(rt, 1), float(round(drift, 2))) for i, (_, rt, drift) in enumerate(planted[:3])]
    features = [f for f in features if expected_profile(scans, f[2]) is not None]
    assert len(features) >= 2
    repeat = (201, features[0][1], features[0][2])
    features += [repeat, (0, 50.0, features[0][2])]
    path = os.path.join(work, "split.featureXML")
    write_features(path, features)
    os.makedirs(os.path.join(work, "split"))
    out = os.path.join(work, "split", "chroms.mzML")
    result = build(work, "-in_feat", path, "-out", out, "-spectra_export", "None", "-split_chrom_file")
    assert "names no feature" in result.stderr, result.stderr
    names = sorted(os.listdir(os.path.join(work, "split")))
    files = [f"chroms_{number_text(rt)}_{number_text(drift)}.mzML" for _, rt, drift in features[:-2]]
    files.append(files[0].replace(".mzML", "_2.mzML"))
    assert names == sorted(files), (names, files)
    for name, (unique_id, rt, drift) in zip(files, features):
        chromatograms = imsmzml.read_chromatograms(os.path.join(work, "split", name))
        assert chromatograms[0]["meta"].get("generating_feature") == str(unique_id), (name, chromatograms[0])
        rts, values = expected_profile(scans, drift)
        assert len(chromatograms) == 1 and np.array_equal(chromatograms[0]["times"], rts)
        assert np.array_equal(chromatograms[0]["intensities"].astype(np.float32), values.astype(np.float32))

    # The files are written all or none: a later one that cannot be written (a directory holds
    # its name: exit 6, an output that cannot be created) leaves neither the earlier ones nor a
    # temporary file behind.
    os.makedirs(os.path.join(work, "split_all_or_none", files[-1]))
    out = os.path.join(work, "split_all_or_none", "chroms.mzML")
    result = build(work, "-in_feat", path, "-out", out, "-spectra_export", "None", "-split_chrom_file", expect=6)
    assert files[-1] in result.stderr and "it is a directory" in result.stderr, result.stderr
    assert os.listdir(os.path.join(work, "split_all_or_none")) == [files[-1]]


def test_ascii_file(work, sources):
    features_path = sources[0][1]
    scans = imsmzml.scans(os.path.join(work, "map.mzML"))
    out, asc = os.path.join(work, "asc.mzML"), os.path.join(work, "chroms.dat")
    build(work, "-in_feat", features_path, "-out", out, "-out_asc", asc)
    profiles = [p for p in (expected_profile(scans, f[2]) for f in read_features(features_path)) if p is not None]
    drifts = [f[2] for f in read_features(features_path) if expected_profile(scans, f[2]) is not None]
    lines = open(asc, encoding="utf-8").read().split("\n")
    assert lines[-1] == ""
    k = len(profiles)
    assert lines[:6] == ["Version:\t3", f"Maxchannels:\t{k}", "Sample ID:\tElutionProfileBuilder",
                         f"Data File:\t{os.path.join(work, 'map.mzML')}", "Method:\tOrvanta",
                         "User Name:\tKobaltix User\tDrift:\t" + "\t".join(number_text(d) for d in drifts)]
    assert lines[6].startswith("Acquisition Date and Time:\t")
    rates = [int(np.floor((rts.size - 1) / (rts[-1] - rts[0]) + 0.5)) for rts, _ in profiles]
    assert lines[7] == "Sampling rate:\t" + "\t".join(map(str, rates)) + "\tHz"
    assert lines[8] == "Total Data Points:\t" + "\t".join(str(rts.size) for rts, _ in profiles) + "\tPts."
    assert lines[9:13] == ["X Axis Title:" + "\tMinutes" * k, "Y Axis Title:" + "\tmV" * k,
                           "X Axis Multiplier:" + "\t0,016667" * k, "Y Axis Multiplier:" + "\t0,001" * k]
    body = np.concatenate([values.astype(np.float32).astype(float) * 1000.0 for _, values in profiles])
    rounded = np.where(body < 0, np.ceil(body - 0.5), np.floor(body + 0.5))
    assert [float(v) for v in lines[13:-1]] == list(rounded)


def test_centroid_text(work, sources):
    scans = imsmzml.scans(os.path.join(work, "map.mzML"))
    drift = read_features(sources[0][1])[0][2]
    txt = os.path.join(work, "centroids.txt")
    with open(txt, "w", encoding="utf-8") as out:
        out.write(f"{scans[3][0]!r},{drift!r}\n")
    out = os.path.join(work, "txt.mzML")
    result = build(work, "-in_txt", txt, "-out", out)
    assert NO_RAW_FILE in result.stderr
    chromatograms = imsmzml.read_chromatograms(out)
    rts, values = expected_profile(scans, drift)
    assert len(chromatograms) == 1 and np.array_equal(chromatograms[0]["times"], rts)
    assert np.array_equal(chromatograms[0]["intensities"].astype(np.float32), values.astype(np.float32))
    (drift_spectrum,) = imsmzml.read_mzml(out)[0]
    assert drift_spectrum["rt"] == scans[3][0] and np.array_equal(drift_spectrum["positions"], scans[3][1])

    for content, text in (("1,2\n3,4,5\n", "Invalid line in txt file having 3 elements instead of two "
                                            "(<centroid_rt (msec)>,<centroid_drift(sec)>)"),
                          ("1,2\n3;4\n", "Invalid line in txt file having 1 elements"),
                          ("1,2\n\n3,x4\n", "Invalid number in txt file")):
        with open(txt, "w", encoding="utf-8") as bad:
            bad.write(content)
        broken = os.path.join(work, "broken.mzML")
        result = build(work, "-in_txt", txt, "-out", broken, expect=13)
        assert text in result.stderr and txt in result.stderr, result.stderr
        assert ("line 2 of" if "x4" not in content else "line 3 of") in result.stderr, result.stderr
        assert not os.path.exists(broken)


def generate_inputs(work):
    """The generated map, and the feature files to test on: one written here at the planted traces
    (RT = apex), and the features DriftPeakFinder finds when it is built."""
    truth = os.path.join(work, "truth.tsv")
    subprocess.run(["/usr/bin/python3", GENERATOR, "--out", os.path.join(work, "map.mzML"), "--truth", truth,
                    "--traces", "6", "--spectra", "150", "--snr", "20", "--seed", "11"], check=True,
                   capture_output=True)
    rows = [line.split("\t") for line in open(truth, encoding="utf-8").read().splitlines()]
    header, rows = rows[0], rows[1:]
    drift, apex = header.index("drift_ms"), header.index("apex_rt_s")
    planted = [(1000 + i, float(row[apex]), float(row[drift])) for i, row in enumerate(rows)]
    planted.append((2000, 60.0, 999.0))  # off the drift axis: no profile
    write_features(os.path.join(work, "planted.featureXML"), planted)
    sources = [("planted", os.path.join(work, "planted.featureXML"))]
    if os.access(os.path.join(os.environ.get("TARVEX_BIN", ""), "DriftPeakFinder"), os.X_OK):
        found = os.path.join(work, "found.featureXML")
        imsmzml.run("DriftPeakFinder", "-in", os.path.join(work, "map.mzML"), "-out", found)
        sources.append(("found", found))
    else:
        print("DriftPeakFinder is not built: testing on the planted features alone")
    return sources


def main():
    imsmzml.program("ElutionProfileBuilder")
    work = imsmzml.workdir("ElutionProfileBuilder_")
    sources = generate_inputs(work)
    return imsmzml.run_test_functions(globals(), lambda test: test(work, sources))


if __name__ == "__main__":
    sys.exit(main())
