#!/usr/bin/python3
"""FeatureSheetBuilder end to end: the peak table of a feature map with its map (rows, numbers,
apex intensities recomputed with numpy over a map stored out of order), an empty feature map, the
drift unit heading, the table options and refused inputs."""

import csv
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import imsmzml  # noqa: E402

TRACE_KEYS = ["fit_quality", "tailing_factor_rt_fit", "tailing_factor_rt_data", "sdev_rt", "height_rt",
              "centroid_drift_lb", "centroid_drift_ub"]

# (unique id, RT, drift, intensity, width, quality, charge, hull (rt0, d0, rt1, d1) or None, meta values)
FEATURES = [
    (17, 12.5, 3.25, 1500.5, 2.5, 0.75, 0, (11.0, 3.0, 14.0, 3.5), {"fit_quality": 0.97, "label": "acetone"}),
    (18446744073709551615, 20.0, 5.5, 10.0, 0.0, 0.0, 1, (19.5, 5.0, 40.0, 6.0), {"sdev_rt": 1.25}),
    (3, 7.0, 1.0, 2.0, 1.0, 1.0, 0, None, {}),
]


def write_features(path, features):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<featureMap version="1.0" unique_id="1">', "<featureList>"]
    for unique_id, rt, drift, intensity, width, quality, charge, hull, meta in features:
        lines.append(f'<feature unique_id="{unique_id}" rt="{rt!r}" mz="{drift!r}" intensity="{intensity!r}" '
                     f'width="{width!r}" quality="{quality!r}" charge="{charge}">')
        if hull:
            rt0, d0, rt1, d1 = hull
            lines.append(f'<hull points="{rt0} {d0} {rt1} {d0} {rt1} {d1} {rt0} {d1}"/>')
        for key, value in meta.items():
            kind = "double" if isinstance(value, float) else "string"
            lines.append(f'<meta key="{key}" type="{kind}" value="{value}"/>')
        lines.append("</feature>")
    lines += ["</featureList>", "</featureMap>"]
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


def number_text(value):
    text = repr(float(value))
    return text[:-2] if text.endswith(".0") else text


def apex(scans, hull):
    """Largest intensity of the peaks inside the hull's box; "nan" without hull or peaks there."""
    if hull is None:
        return "nan"
    rt0, d0, rt1, d1 = hull
    inside = [intensities[(positions >= d0) & (positions <= d1)] for rt, positions, intensities in scans
              if rt0 <= rt <= rt1]
    inside = np.concatenate(inside) if inside else np.zeros(0)
    return number_text(float(inside.max())) if inside.size else "nan"


def table(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def test_rows_match_the_features_and_the_map(work):
    rng = np.random.default_rng(5)
    spectra = []
    for rt in rng.permutation(np.arange(0.0, 30.0, 0.5)):
        positions = np.sort(rng.uniform(0.5, 7.0, 12))[::-1]  # peaks stored out of order as well
        spectra.append((float(rt), positions, rng.uniform(1, 1000, positions.size).astype(np.float32)))
    mzml = os.path.join(work, "map.mzML")
    imsmzml.write_mzml(mzml, spectra, meta={"drift_unit": "inverse_mobility"})
    features = os.path.join(work, "f.featureXML")
    write_features(features, FEATURES)
    out = os.path.join(work, "table.csv")
    imsmzml.run("FeatureSheetBuilder", "-in_feat", features, "-in_spec", mzml, "-out", out)

    rows = table(out)
    assert rows[0] == ["index", "unique id", "RT [s]", "1/K [V*s/cm^2]", "intensity", "apex intensity", "FWHM [s]",
                       "quality", "charge", *TRACE_KEYS, "Label"], rows[0]
    scans = [(rt, positions, intensities) for rt, positions, intensities in spectra]
    assert len(rows) == 1 + len(FEATURES)
    for index, (row, feature) in enumerate(zip(rows[1:], FEATURES)):
        unique_id, rt, drift, intensity, width, quality, charge, hull, meta = feature
        assert row[:9] == [str(index), str(unique_id), number_text(rt), number_text(drift), number_text(intensity),
                           apex(scans, hull), number_text(width), number_text(quality), str(charge)], row
        assert row[9:] == [number_text(meta[k]) if k in meta else "" for k in TRACE_KEYS] + [meta.get("label", "")]

    semicolons = os.path.join(work, "semicolons.csv")
    imsmzml.run("FeatureSheetBuilder", "-in_feat", features, "-in_spec", mzml, "-out", semicolons,
                "-algorithm:separator", ";")
    assert open(semicolons, encoding="utf-8").read() == open(out, encoding="utf-8").read().replace(",", ";")


def test_empty_feature_map_gives_the_header(work):
    mzml = os.path.join(work, "small.mzML")
    imsmzml.write_mzml(mzml, [(1.0, [1.0, 2.0], [3.0, 4.0])])
    features = os.path.join(work, "empty.featureXML")
    write_features(features, [])
    out = os.path.join(work, "empty.csv")
    imsmzml.run("FeatureSheetBuilder", "-in_feat", features, "-in_spec", mzml, "-out", out)
    rows = table(out)
    assert len(rows) == 1 and rows[0][3] == "DT [ms]", rows


def test_refused_inputs(work):
    mzml = os.path.join(work, "small.mzML")
    imsmzml.write_mzml(mzml, [(1.0, [1.0, 2.0], [3.0, 4.0])])
    features = os.path.join(work, "one.featureXML")
    write_features(features, FEATURES[:1])
    imsmzml.run("FeatureSheetBuilder", "-in_feat", features, "-in_spec", mzml, "-out", os.path.join(work, "t.tsv"),
                expect=6)
    broken = os.path.join(work, "broken.featureXML")
    with open(broken, "w", encoding="utf-8") as f:
        f.write('<featureMap version="1.0"><featureList><feature unique_id="x"/></featureList></featureMap>')
    out = os.path.join(work, "broken.csv")
    result = imsmzml.run("FeatureSheetBuilder", "-in_feat", broken, "-in_spec", mzml, "-out", out, expect=13)
    assert broken in result.stderr, result.stderr
    assert not os.path.exists(out)


def main():
    imsmzml.program("FeatureSheetBuilder")
    work = imsmzml.workdir("FeatureSheetBuilder_")
    return imsmzml.run_test_functions(globals(), lambda test: test(work))


if __name__ == "__main__":
    sys.exit(main())
