"""Calibration and quantification end to end: labelled calibration runs of known concentrations
-> LabelGroupMerger -> ResponseSheetWriter -> the sheet completed as a user would ->
ResponseCurveBuilder -> AbsoluteAmountEstimator recovers the planted concentrations of an
unknown run, by label and by coordinates, and marks what it cannot quantify."""

import os
import sys

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

# label -> (RT, drift, intensity per concentration, intensity offset)
COMPOUNDS = {"acetone": (100.0, 0.50, 1000.0, 50.0), "2,3-butanedione": (300.0, 0.80, 250.0, 10.0)}
CALIBRATION = {"cal_a.featureXML": 1.0, "cal_b.featureXML": 2.0, "cal_c.featureXML": 4.0, "cal_d.featureXML": 8.0}
# The unknown run: acetone at 3 (a feature without unique id), the butanedione above the
# calibrated range, and a compound without calibration.
UNKNOWN = {"acetone": 3.0, "2,3-butanedione": 20.0, "ethanol": None}


def intensity(label, concentration):
    _, _, slope, offset = COMPOUNDS[label]
    return slope * concentration + offset


def calibration_runs(work):
    paths = []
    for j, (name, concentration) in enumerate(sorted(CALIBRATION.items())):
        features = [{"unique_id": 10 * j + k + 1, "rt": rt + 0.2 * j, "mz": drift + 0.001 * j,
                     "intensity": intensity(label, concentration), "meta": {"label": label}}
                    for k, (label, (rt, drift, _, _)) in enumerate(COMPOUNDS.items())]
        features.append({"unique_id": 10 * j + 9, "rt": 700.0 + j, "mz": 1.5, "intensity": 5.0, "meta": {"label": ""}})
        paths.append(os.path.join(work, name))
        imsmzml.write_featurexml(paths[-1], features, unique_id=1000 + j)
    return paths


def unknown_run(work):
    features = [
        {"unique_id": 0, "rt": 100.5, "mz": 0.502, "intensity": intensity("acetone", 3.0), "meta": {"label": "acetone"}},
        {"unique_id": 2, "rt": 300.5, "mz": 0.802, "intensity": intensity("2,3-butanedione", 20.0),
         "meta": {"label": "2,3-butanedione"}},
        {"unique_id": 3, "rt": 1500.0, "mz": 2.5, "intensity": 400.0, "meta": {"label": "ethanol"}},
    ]
    path = os.path.join(work, "unknown.featureXML")
    imsmzml.write_featurexml(path, features, unique_id=2000)
    return path


def complete_sheet(sheet, completed):
    """Fills every "Known concentration" row from the file names of the "File" row before it."""
    lines = []
    files = []
    with open(sheet) as rows:
        for line in rows.read().splitlines():
            fields = line.split(",")
            if fields[0] == "File":
                files = fields[1:]
            elif fields[0] == "Known concentration":
                line = ",".join(["Known concentration"] + [repr(CALIBRATION[name]) for name in files])
            lines.append(line)
    with open(completed, "w") as out:
        out.write("\n".join(lines) + "\n")


def grouped_and_sheet(work):
    groups = os.path.join(work, "groups.consensusXML")
    imsmzml.run("LabelGroupMerger", "-in", *calibration_runs(work), "-out", groups)
    sheet = os.path.join(work, "sheet.csv")
    imsmzml.run("ResponseSheetWriter", "-in", groups, "-out", sheet)
    completed = os.path.join(work, "completed.csv")
    complete_sheet(sheet, completed)
    return groups, sheet, completed


def estimates(path):
    return {f["meta"]["label"]: f["meta"].get("estimatedConcentration")
            for f in imsmzml.read_featurexml(path)}


def test_planted_concentrations_recovered(work):
    groups, sheet, completed = grouped_and_sheet(work)
    with open(sheet) as text:
        assert '"2,3-butanedione"' in text.read()
    query = unknown_run(work)
    for curve_type in ("polynomial", "piecewise_linear"):
        curves = os.path.join(work, f"{curve_type}.consensusXML")
        result = imsmzml.run("ResponseCurveBuilder", "-in", groups, "-table", completed, "-type", curve_type,
                             "-out", curves)
        assert "Warning" not in result.stderr, result.stderr
        calibrated = imsmzml.read_consensusxml(curves)
        # The unlabelled singletons have one point each and get no curve.
        assert sorted(f["meta"]["label"] for f in calibrated["features"]) == sorted(COMPOUNDS)
        assert calibrated["descriptions"] == imsmzml.read_consensusxml(groups)["descriptions"]

        for group_type in ("annotation", "coords"):
            out = os.path.join(work, f"{curve_type}-{group_type}.featureXML")
            result = imsmzml.run("AbsoluteAmountEstimator", "-in", curves, "-in_query", query, "-out", out,
                                 "-group_type", group_type)
            found = estimates(out)
            assert abs(found["acetone"] - 3.0) <= 0.05 * 3.0, (curve_type, group_type, found)
            assert found["2,3-butanedione"] == "out of range", found
            assert found["ethanol"] == "no calibration found", found
            assert "Label: 2,3-butanedione intensity outside calibration range!" in result.stderr
            assert "converted intensity: 3050 --> " in result.stdout, result.stdout
            acetone = next(f for f in imsmzml.read_featurexml(out) if f["meta"]["label"] == "acetone")
            assert acetone["unique_id"] != 0
            assert acetone["meta"]["estimationMethod"] == ("Polynomial" if curve_type == "polynomial" else "PWLinear")


def test_samples_file_beside_the_table(work):
    groups, _, completed = grouped_and_sheet(work)
    described = imsmzml.read_consensusxml(groups)["descriptions"]
    samples = os.path.join(work, "samples.txt")
    with open(samples, "w") as out:
        out.write("".join(described[j][0] + "\n" for j in sorted(described)))
    curves = os.path.join(work, "curves.consensusXML")
    result = imsmzml.run("ResponseCurveBuilder", "-in", groups, "-table", completed, "-samples", samples,
                         "-out", curves)
    assert result.stdout.splitlines()[:len(described)] == [described[j][0] for j in sorted(described)]
    assert len(imsmzml.read_consensusxml(curves)["features"]) == len(COMPOUNDS)

    with open(samples, "w") as out:
        out.write("nowhere.featureXML\n")
    result = imsmzml.run("ResponseCurveBuilder", "-in", groups, "-table", completed, "-samples", samples,
                         "-out", os.path.join(work, "none.consensusXML"), expect=13)
    assert "no map for sample id" in result.stderr and "nowhere.featureXML" in result.stderr
    open(samples, "w").close()
    result = imsmzml.run("ResponseCurveBuilder", "-in", groups, "-table", completed, "-samples", samples,
                         "-out", os.path.join(work, "none.consensusXML"), expect=13)
    assert "empty samples file empty" in result.stderr
    assert not os.path.exists(os.path.join(work, "none.consensusXML"))
    # Without a table the samples file is not read.
    imsmzml.run("ResponseCurveBuilder", "-in", groups, "-samples", samples, "-out", curves)


def test_unusable_tables_and_separators(work):
    groups, sheet, completed = grouped_and_sheet(work)
    out = os.path.join(work, "curves.consensusXML")
    unknown_id = os.path.join(work, "unknown_id.csv")
    with open(unknown_id, "w") as table:
        table.write("Label,x\nInternal Id,12345\nKnown concentration,1,2\n")
    result = imsmzml.run("ResponseCurveBuilder", "-in", groups, "-table", unknown_id, "-out", out, expect=13)
    assert "Unknown unique Identifier in table file!" in result.stderr and "line 2" in result.stderr, result.stderr
    assert not os.path.exists(out)

    # A sheet of concentrations that name no group is reported, not silently taken as nothing.
    orphan = os.path.join(work, "orphan.csv")
    with open(orphan, "w") as table:
        table.write("Known concentration,1,2,4,8\n")
    result = imsmzml.run("ResponseCurveBuilder", "-in", groups, "-table", orphan, "-out", out)
    assert "follows no \"Internal Id\"" in result.stderr and "sets no known concentration" in result.stderr
    assert "no group of" in result.stderr, result.stderr
    assert imsmzml.read_consensusxml(out)["features"] == []

    for tool, args in (("ResponseSheetWriter", ["-in", groups, "-out", os.path.join(work, "s.csv")]),
                       ("ResponseCurveBuilder", ["-in", groups, "-table", completed, "-out", out])):
        for sep in (",,", ""):
            result = imsmzml.run(tool, *args, "-sep", sep, expect=None)
            assert result.returncode != 0, (tool, sep)
            if sep:
                assert "provided invalid separator String -- must be single character" in result.stderr

    semicolon = os.path.join(work, "semicolon.csv")
    imsmzml.run("ResponseSheetWriter", "-in", groups, "-out", semicolon, "-sep", ";")
    with open(semicolon) as text:
        rows = text.read().splitlines()
    assert rows[:2] == ["Preprocessing information", "Grouping tool;LabelGroupMerger"], rows
    assert any(row.startswith("Label;2,3-butanedione;RT;") for row in rows), rows


def test_sheet_of_a_map_with_stray_map_index(work):
    broken = os.path.join(work, "broken.consensusXML")
    imsmzml.write_consensusxml(broken, [{"unique_id": 5, "rt": 1.0, "mz": 1.0, "intensity": 1.0,
                                         "handles": [(0, 1, 1.0, 1.0, 1.0), (3, 2, 1.0, 1.0, 1.0)]}],
                               descriptions={0: ("a.featureXML", 1, 7), 1: ("b.featureXML", 1, 8)})
    out = os.path.join(work, "sheet.csv")
    result = imsmzml.run("ResponseSheetWriter", "-in", broken, "-out", out, expect=11)
    assert "broken.consensusXML" in result.stderr and "map index 3" in result.stderr, result.stderr
    assert not os.path.exists(out)


if __name__ == "__main__":
    sys.exit(imsmzml.run_tests(globals()))
