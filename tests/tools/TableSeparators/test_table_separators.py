"""Every program that writes or reads a separated table refuses, before it reads or writes
anything, a separator that would break the table or its numbers (exit 6, naming the option)."""

import os
import sys

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

# Empty, two characters, a quote, a line break, parts of numbers ("-1.5e+20", "nan") and a letter.
REFUSED = ["", ";;", '"', "\n", "\r", "7", ".", "-", "+", "e", "E", "x"]


def inputs(work):
    """(program, separator option, its other arguments, the output it must not write)"""
    groups = os.path.join(work, "groups.consensusXML")
    imsmzml.write_consensusxml(groups, [{"rt": 100.0, "mz": 0.5, "handles": [(0, 1, 100.0, 0.5)],
                                         "meta": {"label": "acetone"}}])
    features = os.path.join(work, "features.featureXML")
    imsmzml.write_featurexml(features, [{"rt": 100.0, "mz": 0.5, "meta": {"label": "acetone"}}])
    table = os.path.join(work, "sheet.csv")
    with open(table, "w") as sheet:
        sheet.write("Label,acetone\nInternal Id,500\nKnown concentration,1\n")
    mzml = os.path.join(work, "map.mzML")
    imsmzml.write_mzml(mzml, [(100.0, [0.5], [10.0])])
    out = os.path.join(work, "never")
    return [("ResponseSheetWriter", "-sep", ["-in", groups, "-out", out + ".csv"], out + ".csv"),
            ("ResponseCurveBuilder", "-sep", ["-in", groups, "-table", table, "-out", out + ".consensusXML"],
             out + ".consensusXML"),
            ("HitListWriter", "-out_separator", ["-in", features, "-out", out + ".csv"], out + ".csv"),
            ("FeatureSheetBuilder", "-algorithm:separator", ["-in_feat", features, "-in_spec", mzml,
                                                              "-out", out + ".csv"], out + ".csv")]


def test_refused_separators(work):
    for program, option, arguments, out in inputs(work):
        for separator in REFUSED:
            result = imsmzml.run(program, *arguments, option, separator, expect=6)
            assert f"option {option}:" in result.stderr, (program, repr(separator), result.stderr)
            assert not os.path.exists(out), (program, repr(separator))


def test_accepted_separators(work):
    for program, option, arguments, out in inputs(work):
        for separator in ([";", "\\t"] if program == "HitListWriter" else [";"]):
            imsmzml.run(program, *arguments, option, separator)
            assert os.path.exists(out), (program, separator)
            os.remove(out)


if __name__ == "__main__":
    sys.exit(imsmzml.run_tests(globals()))
