#!/usr/bin/python3
"""End-to-end tests of DriftPeakFinder on generated centroided IMS maps with planted EMG traces:
one feature per planted trace at S/N 10 with its fit values, apex bounds and the measurement
conditions of the map; traces that move along the drift axis and miss a few spectra; the processing
record; the unusable inputs (exit 11); the corner cases of one trace that leave the rest of the map
alone; an empty result; the baseline correction of the split traces; the written featureXML
against our schema."""

import csv
import math
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import imsmzml  # noqa: E402

SOURCE = os.environ.get("TARVEX_SOURCE", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
GENERATOR = os.path.join(SOURCE, "scripts", "generate-ims-centroided")
SCHEMA = os.path.join(SOURCE, "docs", "featureXML.xsd")
FIT_KEYS = ("fit_quality", "tailing_factor_rt_fit", "tailing_factor_rt_data", "sdev_rt", "height_rt")
MISSING_ARRAYS = ("FloatDataArrays 'LeftBoundMZ' and/or 'RightBoundMZ' are missing. Run CrestMarker with option "
                  "'write_peak_meta_data'!")
QUANTITATION = "12"
CONDITIONS = {"U": 4830.0, "drift_tube_length": 12.0, "temperature": 296.15, "pressure": 1013.25,
              "correction_factor": 1.0, "drift_unit": "raw"}


def generate(path, *options, truth=None):
    command = ["/usr/bin/python3", GENERATOR, "--out", path, *map(str, options)]
    subprocess.run(command + (["--truth", truth] if truth else []), check=True, capture_output=True)


def find_features(work, name, *options, expect=0):
    """Runs the program on `name` in `work`; the result and the path of the output."""
    out = os.path.join(work, name + ".featureXML")
    result = imsmzml.run("DriftPeakFinder", "-in", os.path.join(work, name), "-out", out, *options, expect=expect)
    return result, out


def read_features(path):
    """(features, processing records) of a featureXML file: features as dicts of their attributes
    with the meta values under "meta"; records as (software name, action codes)."""
    root = ET.parse(path).getroot()
    features = []
    for element in root.find("featureList").findall("feature"):
        feature = {key: float(value) for key, value in element.attrib.items() if key != "unique_id"}
        feature["unique_id"] = element.get("unique_id")
        feature["meta"] = {m.get("key"): (m.get("type"), m.get("value")) for m in element.findall("meta")}
        features.append(feature)
    records = [(dp.find("software").get("name"), dp.get("actions").split()) for dp in root.findall("dataProcessing")]
    return features, records


def assert_valid(path):
    imsmzml.validate_xml(path, SCHEMA)


def match(features, truth):
    """Pairs each planted trace with at most one feature within 0.05 ms of the drift times of its
    centroids whose RT lies where the trace has centroids; returns {truth index: feature index}."""
    pairs = {}
    for t, trace in enumerate(truth):
        for f, feature in enumerate(features):
            low, high = float(trace["drift_min_ms"]) - 0.05, float(trace["drift_max_ms"]) + 0.05
            if f in pairs.values() or not low <= feature["mz"] <= high:
                continue
            if float(trace["first_rt_s"]) <= feature["rt"] <= float(trace["last_rt_s"]):
                pairs[t] = f
                break
    return pairs


def test_planted_traces_become_features(work):
    for seed, fitting in ((3, "EMG"), (8, "BiGauss")):
        name = f"planted{seed}.mzML"
        truth_path = os.path.join(work, name + ".tsv")
        generate(os.path.join(work, name), "--snr", 10, "--traces", 30, "--spectra", 400, "--seed", seed,
                 truth=truth_path)
        truth = list(csv.DictReader(open(truth_path), delimiter="\t"))
        _, out = find_features(work, name, "-fitting_type", fitting)
        assert_valid(out)
        features, records = read_features(out)
        pairs = match(features, truth)
        recall, precision = len(pairs) / len(truth), len(pairs) / max(1, len(features))
        assert recall >= 0.95 and precision >= 0.95, (fitting, recall, precision, len(features))

        conditions = imsmzml.read_mzml(os.path.join(work, name), typed=True)[1]
        conditions = {key: value for key, value in conditions.items() if key not in ("B", "intens_unit")}
        assert len(conditions) == 7 and "dead_time_rt" in conditions, conditions
        labels = set()
        for t, f in pairs.items():
            trace, feature = truth[t], features[f]
            meta = feature["meta"]
            for key, (kind, value) in conditions.items():
                stored = meta[key][1] if kind == "xsd:string" else float(meta[key][1])
                assert stored == (value if kind == "xsd:string" else float(value)), (key, meta[key], value)
                assert meta[key][0] == kind.removeprefix("xsd:"), (key, meta[key], kind)
            assert all(meta[key][0] == "double" for key in FIT_KEYS), meta
            assert 0.5 <= float(meta["fit_quality"][1]) <= 1.0
            assert abs(float(meta["height_rt"][1]) / float(trace["height"]) - 1.0) < 0.15, (meta, trace)
            for key, column in (("centroid_drift_lb", "drift_lb_ms"), ("centroid_drift_ub", "drift_ub_ms")):
                assert abs(float(meta[key][1]) - float(trace[column])) < 0.03, (key, meta[key], trace[column])
            if fitting == "EMG":  # the planted shapes tail to the right
                assert float(meta["tailing_factor_rt_fit"][1]) >= 1.0, meta
            assert feature["intensity"] > float(trace["height"]) and feature["width"] > 0.0
            assert feature["charge"] == 0.0 and 0.5 < feature["quality"] < 1.0
            labels.add(meta["label"][1])
        assert len(labels) == len(pairs)
        assert len({f["unique_id"] for f in features}) == len(features)
        assert records == [("generate-ims-centroided", ["7"]), ("DriftPeakFinder", [QUANTITATION])], records


def test_moving_and_pausing_traces_stay_one_feature_each(work):
    # Each trace walks by 10 times the default tolerance of 1000 ppm over its length and misses its
    # centroids in as many spectra in a row as a trace may (5).
    name = "moving.mzML"
    truth_path = os.path.join(work, name + ".tsv")
    generate(os.path.join(work, name), "--snr", 10, "--traces", 30, "--spectra", 400, "--seed", 12,
             "--walk", 10000, "--pause", 5, truth=truth_path)
    truth = list(csv.DictReader(open(truth_path), delimiter="\t"))
    features, _ = read_features(find_features(work, name)[1])
    pairs = match(features, truth)
    recall, precision = len(pairs) / len(truth), len(pairs) / max(1, len(features))
    assert recall >= 0.95 and precision >= 0.95, (recall, precision, len(features))


def test_fitting_type_none_writes_no_fit_values(work):
    generate(os.path.join(work, "none.mzML"), "--snr", 10, "--traces", 10, "--seed", 2)
    result, out = find_features(work, "none.mzML", "-fitting_type", "None")
    features, _ = read_features(out)
    assert len(features) == 10 and "center_idx_rt" not in result.stdout
    for feature in features:
        assert not set(FIT_KEYS) & set(feature["meta"]), feature["meta"]
        assert {"centroid_drift_lb", "centroid_drift_ub", "label", "U"} <= set(feature["meta"])


def test_baseline_correction_reaches_the_split_traces(work):
    generate(os.path.join(work, "base.mzML"), "--snr", 10, "--traces", 10, "--seed", 5)
    for options in ((), ("-algorithm:epd:enabled", "false")):
        plain, _ = read_features(find_features(work, "base.mzML", "-fitting_type", "None", *options)[1])
        corrected, _ = read_features(find_features(work, "base.mzML", "-fitting_type", "None",
                                                   "-baseline_correction", *options)[1])
        drifts = [f["mz"] for f in plain]
        assert len(plain) == 10 and all(min(abs(f["mz"] - d) for d in drifts) < 0.05 for f in corrected), options

        def at(features, drift):
            return [f for f in features if abs(f["mz"] - drift) < 0.05]
        for drift in drifts:
            points = sum(round(1.0 / (1.0 - f["quality"])) for f in at(plain, drift))
            area, corrected_area = (sum(f["intensity"] for f in at(group, drift)) for group in (plain, corrected))
            # Every point loses the trace's lowest intensity, at least the noise threshold 10; the
            # parts that elution peak detection splits from the corrected trace hold no more.
            assert area - corrected_area >= 10.0 * points * 0.999, (options, drift, area, corrected_area)


def test_unusable_inputs_exit_11_without_output(work):
    level2 = os.path.join(work, "level2.mzML")
    imsmzml.write_mzml(level2, [(1.0, [10.0], [100.0])], ms_levels=[2])
    for name in ("missing", "short"):
        generate(os.path.join(work, name + ".mzML"), "--bounds", name)
    generate(os.path.join(work, "bare.mzML"), "--no-conditions")
    cases = [("level2.mzML", "The given file does not contain any conventional peak data, but might contain "
                             "chromatograms. This tool currently cannot handle them, sorry."),
             ("missing.mzML", MISSING_ARRAYS), ("short.mzML", MISSING_ARRAYS),
             ("bare.mzML", "Experimental information from DriftRawIngest missing. No IMS Data?")]
    for name, text in cases:
        result, out = find_features(work, name, expect=11)
        assert text in result.stderr, (name, result.stderr)
        assert not os.path.exists(out), name


def test_one_traces_corner_case_leaves_the_map_alone(work):
    # Apex lookups that used to fail the whole run: a one-point trace whose centroid RT,
    # (41 x 0.1) / 41, rounds past its only point; a second, empty spectrum at the apex RT, read
    # first; traces cut down to a point or two by -fitting_min_frac 0.97.
    lone = [(0.1 + k, [20.0] if k == 0 else [], [41.0] if k == 0 else []) for k in range(10)]
    twin = [(float(k), [20.0], [100.0 * math.exp(-0.5 * ((k - 6) / 1.5) ** 2)]) for k in range(1, 12)]
    twin.insert(5, (6.0, [], []))
    imsmzml.write_mzml(os.path.join(work, "lone.mzML"), lone, CONDITIONS, bound_width=0.1)
    imsmzml.write_mzml(os.path.join(work, "twin.mzML"), twin, CONDITIONS, bound_width=0.1)
    unsplit = ("-algorithm:epd:enabled", "false", "-fitting_type", "None")
    for name, options in (("lone.mzML", unsplit + ("-algorithm:mtd:min_trace_length", 0)), ("twin.mzML", unsplit)):
        features, _ = read_features(find_features(work, name, *options)[1])
        assert len(features) == 1, (name, features)
        meta = features[0]["meta"]
        assert abs(float(meta["centroid_drift_lb"][1]) - 19.9) < 1e-5, (name, meta)
        assert abs(float(meta["centroid_drift_ub"][1]) - 20.1) < 1e-5, (name, meta)

    generate(os.path.join(work, "cut.mzML"), "--snr", 10, "--traces", 20, "--spectra", 300, "--seed", 4,
             "--interval", 0.7, "--start", 0.1)
    plain, _ = read_features(find_features(work, "cut.mzML")[1])
    cut, _ = read_features(find_features(work, "cut.mzML", "-fitting_min_frac", 0.97)[1])
    assert len(cut) == len(plain) >= 19, (len(cut), len(plain))
    for feature in cut:
        meta = feature["meta"]
        assert 0.2 < float(meta["centroid_drift_ub"][1]) - float(meta["centroid_drift_lb"][1]) < 0.3, meta


def test_a_spectrum_without_a_finite_rt_leaves_the_scan_spacing_alone(work):
    path = os.path.join(work, "nan.mzML")
    generate(path, "--snr", 10, "--traces", 10, "--seed", 2)
    text = open(path, encoding="utf-8").read()
    start = text.rindex('name="scan start time" value="') + len('name="scan start time" value="')
    open(path, "w", encoding="utf-8").write(text[:start] + "nan" + text[text.index('"', start):])
    result, out = find_features(work, "nan.mzML")
    features, _ = read_features(out)
    assert len(features) == 10, features
    assert "1 of 240 spectra have an RT that is not a finite number" in result.stderr, result.stderr
    for feature in features:
        assert math.isfinite(float(feature["meta"]["tailing_factor_rt_fit"][1])), feature["meta"]


def test_dead_time_is_optional(work):
    generate(os.path.join(work, "nodead.mzML"), "--snr", 10, "--traces", 5, "--seed", 6, "--no-dead-time")
    features, _ = read_features(find_features(work, "nodead.mzML", "-fitting_type", "None")[1])
    assert len(features) == 5
    for feature in features:
        assert "dead_time_rt" not in feature["meta"] and "U" in feature["meta"], feature["meta"]


def test_empty_results_are_stored(work):
    # No trace in a map without conditions; spectra without peaks need no bound arrays.
    generate(os.path.join(work, "quiet.mzML"), "--traces", 0, "--noise-peaks", 0.5, "--no-conditions")
    imsmzml.write_mzml(os.path.join(work, "peakless.mzML"), [(1.0, [], []), (2.0, [], [])])
    for name in ("quiet.mzML", "peakless.mzML"):
        _, out = find_features(work, name)
        assert_valid(out)
        features, records = read_features(out)
        assert features == [] and records[-1] == ("DriftPeakFinder", [QUANTITATION]), (name, records)


def main():
    return imsmzml.run_tests(globals())


if __name__ == "__main__":
    sys.exit(main())
