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
        calibrated = imsmzml.read_consensusxml(curves)
        # The unlabelled singletons have one point each and get no curve; each is named.
        assert sorted(f["meta"]["label"] for f in calibrated["features"]) == sorted(COMPOUNDS)
        left_out = [line for line in result.stderr.splitlines() if line.startswith("Warning: the group '' (unique id ")]
        assert len(left_out) == len(CALIBRATION) == len(result.stderr.splitlines()), result.stderr
        assert all("calibration curve and is left out: it has 1 measurement with a known concentration" in line
                   for line in left_out), left_out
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


def curve_values(path):
    return {f["meta"]["label"]: {k: v for k, v in f["meta"].items() if k.startswith("Calibration")}
            for f in imsmzml.read_consensusxml(path)["features"]}


def test_samples_file_beside_the_table(work):
    groups, _, completed = grouped_and_sheet(work)
    described = imsmzml.read_consensusxml(groups)["descriptions"]
    plain = os.path.join(work, "plain.consensusXML")
    imsmzml.run("ResponseCurveBuilder", "-in", groups, "-table", completed, "-out", plain)
    # The sheet holds each map's concentration in that map's column: a samples file in any
    # order gives the same curves (a reversed one used to invert them).
    samples = os.path.join(work, "samples.txt")
    for order in (sorted(described), sorted(described, reverse=True)):
        with open(samples, "w") as out:
            out.write("".join(described[j][0] + "\n" for j in order))
        curves = os.path.join(work, "curves.consensusXML")
        result = imsmzml.run("ResponseCurveBuilder", "-in", groups, "-table", completed, "-samples", samples,
                             "-out", curves)
        assert result.stdout.splitlines()[:len(described)] == [described[j][0] for j in order]
        assert curve_values(curves) == curve_values(plain), order
        query = unknown_run(work)
        estimated = os.path.join(work, "estimated.featureXML")
        imsmzml.run("AbsoluteAmountEstimator", "-in", curves, "-in_query", query, "-out", estimated,
                    "-group_type", "annotation")
        assert abs(estimates(estimated)["acetone"] - 3.0) <= 0.05 * 3.0, (order, estimates(estimated))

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


def test_concentration_that_is_no_plain_number_is_refused(work):
    groups, _, _ = grouped_and_sheet(work)
    sheet = os.path.join(work, "semicolon.csv")
    imsmzml.run("ResponseSheetWriter", "-in", groups, "-out", sheet, "-sep", ";")
    rows = open(sheet).read().splitlines()
    # A decimal comma, as a spreadsheet of a German locale writes it, in the first group's row.
    known = next(k for k, row in enumerate(rows) if row.startswith("Known concentration"))
    rows[known] = "Known concentration;1,5;2;4;8"
    completed = os.path.join(work, "comma.csv")
    with open(completed, "w") as out:
        out.write("\n".join(rows) + "\n")
    out = os.path.join(work, "curves.consensusXML")
    result = imsmzml.run("ResponseCurveBuilder", "-in", groups, "-table", completed, "-sep", ";", "-out", out,
                         expect=13)
    assert f"'{completed}', line {known + 1}" in result.stderr and "1,5" in result.stderr, result.stderr
    assert "is not a plain number" in result.stderr, result.stderr
    assert not os.path.exists(out)


def test_missing_and_repeated_ids_are_replaced_in_every_step(work):
    """Every program of the chain gives an element without id a new one and replaces an id that
    an earlier element of its file holds, with a warning naming it, instead of merging the two
    or stopping."""
    # Two features of one reference run share an id, a third has none: three handles.
    reference = os.path.join(work, "reference.featureXML")
    imsmzml.write_featurexml(reference, [{"unique_id": 5, "rt": 100.0, "mz": 0.5, "meta": {"label": "acetone"}},
                                         {"unique_id": 5, "rt": 101.0, "mz": 0.51, "meta": {"label": "acetone"}},
                                         {"unique_id": 0, "rt": 102.0, "mz": 0.52, "meta": {"label": "acetone"}}])
    database = os.path.join(work, "db.consensusXML")
    result = imsmzml.run("ReferenceDatabaseBuilder", "-in", reference, "-out", database)
    assert f"Feature #1 of '{reference}' repeats the unique id 5" in result.stderr, result.stderr
    (entry,) = imsmzml.read_consensusxml(database)["features"]
    assert sorted(h[2] for h in entry["handles"]) == [100.0, 101.0, 102.0], entry["handles"]

    # Calibration runs whose features have no ids, or one id twice.
    runs = calibration_runs(work)
    for j, path in enumerate(runs):
        features = [{key: f[key] for key in ("rt", "mz", "intensity", "meta")} for f in imsmzml.read_featurexml(path)]
        for feature in features:
            feature["unique_id"] = 0 if j == 0 else 7
        imsmzml.write_featurexml(path, features, unique_id=1000 + j)
    groups = os.path.join(work, "groups.consensusXML")
    result = imsmzml.run("LabelGroupMerger", "-in", *runs, "-out", groups)
    assert f"Feature #1 of '{runs[1]}' repeats the unique id 7" in result.stderr, result.stderr
    grouped = imsmzml.read_consensusxml(groups)["features"]
    assert sum(len(g["handles"]) for g in grouped) == sum(len(imsmzml.read_featurexml(p)) for p in runs)
    assert all(len(g["handles"]) == len(CALIBRATION) for g in grouped if g["meta"].get("label")), grouped

    # Groups that share an id: without a table they get ids of their own; a table cannot name them.
    with open(groups) as text:
        ids = [g["unique_id"] for g in grouped]
        shared = text.read().replace(f'unique_id="{ids[1]}"', f'unique_id="{ids[0]}"')
    with open(groups, "w") as text:
        text.write(shared)
    sheet = os.path.join(work, "sheet.csv")
    imsmzml.run("ResponseSheetWriter", "-in", groups, "-out", sheet)
    completed = os.path.join(work, "completed.csv")
    complete_sheet(sheet, completed)
    curves = os.path.join(work, "curves.consensusXML")
    result = imsmzml.run("ResponseCurveBuilder", "-in", groups, "-table", completed, "-out", curves, expect=13)
    assert "held by several groups" in result.stderr and str(ids[0]) in result.stderr, result.stderr
    plain_groups = os.path.join(work, "plain.consensusXML")
    imsmzml.write_consensusxml(plain_groups, [
        {"unique_id": 8, "rt": 1.0, "mz": 1.0, "handles": [(0, 1, 1.0, 1.0, 10.0), (1, 2, 1.0, 1.0, 20.0)],
         "meta": {"label": "a", "knownConcentration:1": 1.0, "knownConcentration:2": 2.0}},
        {"unique_id": 8, "rt": 2.0, "mz": 2.0, "handles": [(0, 3, 2.0, 2.0, 10.0), (1, 4, 2.0, 2.0, 30.0)],
         "meta": {"label": "b", "knownConcentration:1": 1.0, "knownConcentration:2": 3.0}}])
    result = imsmzml.run("ResponseCurveBuilder", "-in", plain_groups, "-out", curves)
    assert f"Group #1 of '{plain_groups}' repeats the unique id 8" in result.stderr, result.stderr
    calibrated = imsmzml.read_consensusxml(curves)["features"]
    assert len(calibrated) == 2 and len({f["unique_id"] for f in calibrated}) == 2, calibrated

    # Query features that share an id are each quantified.
    query = os.path.join(work, "query.featureXML")
    imsmzml.write_featurexml(query, [{"unique_id": 3, "rt": 1.0, "mz": 1.0, "intensity": 15.0, "meta": {"label": "a"}},
                                     {"unique_id": 3, "rt": 2.0, "mz": 2.0, "intensity": 20.0, "meta": {"label": "b"}}])
    out = os.path.join(work, "estimated.featureXML")
    result = imsmzml.run("AbsoluteAmountEstimator", "-in", curves, "-in_query", query, "-out", out,
                         "-group_type", "annotation")
    assert f"Feature #1 of '{query}' repeats the unique id 3" in result.stderr, result.stderr
    found = estimates(out)
    assert sorted(found) == ["a", "b"] and abs(found["a"] - 1.5) < 1e-9 and abs(found["b"] - 2.0) < 1e-9, found


def test_a_label_with_two_calibration_entries_is_reported(work):
    calibration = os.path.join(work, "curves.consensusXML")
    entries = [{"unique_id": 8 + k, "rt": 1.0 + k, "mz": 1.0, "handles": [(0, 1, 1.0, 1.0, 10.0), (1, 2, 1.0, 1.0, 20.0)],
                "meta": {"label": "a", "knownConcentration:1": 1.0, "knownConcentration:2": 2.0}} for k in range(2)]
    imsmzml.write_consensusxml(calibration, entries)
    curves = os.path.join(work, "fitted.consensusXML")
    imsmzml.run("ResponseCurveBuilder", "-in", calibration, "-out", curves)
    query = os.path.join(work, "query.featureXML")
    imsmzml.write_featurexml(query, [{"unique_id": 3, "rt": 1.0, "mz": 1.0, "intensity": 15.0, "meta": {"label": "a"}}])
    out = os.path.join(work, "estimated.featureXML")
    result = imsmzml.run("AbsoluteAmountEstimator", "-in", curves, "-in_query", query, "-out", out,
                         "-group_type", "annotation")
    assert ("Warning: no concentration estimated for feature #0 (RT 1, drift 1): it is grouped with 2 calibration "
            "entries (label 'a', 'a')") in result.stderr, result.stderr
    assert "estimatedConcentration" not in imsmzml.read_featurexml(out)[0]["meta"]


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
