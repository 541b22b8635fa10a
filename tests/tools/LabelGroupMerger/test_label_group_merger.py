"""LabelGroupMerger end to end: labelled features of several featureXML or consensusXML inputs
grouped across the inputs, the file descriptions, the processing record, the size statistic
and refused mixed inputs."""

import os
import sys

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

HULL = [[(1.0, 2.0), (2.0, 2.0), (2.0, 3.0)]]


def feature(uid, label, rt, mz, intensity, **extra):
    meta = {"label": label} if label is not None else {}
    return {"unique_id": uid, "rt": rt, "mz": mz, "intensity": intensity, "meta": meta, **extra}


def three_runs(work):
    """Labels: a in all three runs, b in two, c and two unlabelled features (one with an empty
    label) alone; a feature with a hull and a subordinate."""
    runs = [
        [feature(11, "a", 10.0, 1.0, 100.0, hulls=HULL, subordinates=[feature(99, None, 10.1, 1.0, 5.0)]),
         feature(12, "b", 20.0, 2.0, 200.0), feature(13, None, 30.0, 3.0, 1.0)],
        [feature(21, "b", 21.0, 2.1, 220.0), feature(22, "a", 11.0, 1.1, 110.0), feature(23, "", 31.0, 3.1, 2.0)],
        [feature(31, "a", 12.0, 1.2, 120.0), feature(32, "c", 40.0, 4.0, 400.0)],
    ]
    paths = []
    for j, features in enumerate(runs):
        paths.append(os.path.join(work, f"run{j}.featureXML"))
        imsmzml.write_featurexml(paths[-1], features, unique_id=100 + j)
    return paths


def test_features_grouped_by_label_across_inputs(work):
    ins = three_runs(work)
    out = os.path.join(work, "grouped.consensusXML")
    result = imsmzml.run("LabelGroupMerger", "-in", *ins, "-out", out)
    grouped = imsmzml.read_consensusxml(out)

    by_label = {}
    for group in grouped["features"]:
        by_label.setdefault(group["meta"].get("label", ""), []).append(sorted((h[0], h[1]) for h in group["handles"]))
    assert by_label["a"] == [[(0, 11), (1, 22), (2, 31)]], by_label
    assert by_label["b"] == [[(0, 12), (1, 21)]]
    assert by_label["c"] == [[(2, 32)]]
    # The unlabelled features (no label, empty label) stay alone; no subordinate becomes a handle.
    assert sorted(by_label[""]) == [[(0, 13)], [(1, 23)]]
    a = next(g for g in grouped["features"] if g["meta"].get("label") == "a")
    assert abs(a["rt"] - 11.0) < 1e-9 and abs(a["intensity"] - 110.0) < 1e-3

    assert grouped["descriptions"] == {j: (ins[j], size, 100 + j) for j, size in enumerate((3, 3, 2))}
    assert grouped["processing"][-1] == ("LabelGroupMerger", [13])
    uids = [g["unique_id"] for g in grouped["features"]] + [grouped["unique_id"]]
    assert len(set(uids)) == len(uids) and 0 not in uids

    # Sizes 3, 2 and 1 present: listed from the largest down.
    assert ("Number of consensus features:\n"
            "  of size  3:      1\n"
            "  of size  2:      1\n"
            "  of size  1:      3\n"
            "  total:           5\n") in result.stdout, result.stdout


def test_mixed_input_types_are_refused(work):
    features = three_runs(work)
    consensus = os.path.join(work, "grouped.consensusXML")
    imsmzml.run("LabelGroupMerger", "-in", *features, "-out", consensus)
    out = os.path.join(work, "mixed.consensusXML")
    for ins in ([features[0], consensus], [consensus, features[0]]):
        result = imsmzml.run("LabelGroupMerger", "-in", *ins, "-out", out, expect=6)
        assert "Error: All input files must be of the same type!" in result.stdout, result.stdout
        assert not os.path.exists(out)


def consensus_inputs(work):
    """Two grouped maps: a of two measurements each, b in the first only."""
    paths = []
    for j in range(2):
        groups = [{"unique_id": 50 + j, "rt": 10.0, "mz": 1.0, "intensity": 10.0, "meta": {"label": "a"},
                   "handles": [(0, 500 + j, 10.0, 1.0, 10.0), (1, 600 + j, 10.0, 1.0, 10.0)]}]
        if j == 0:
            groups.append({"unique_id": 70, "rt": 20.0, "mz": 2.0, "intensity": 5.0, "meta": {"label": "b"},
                           "handles": [(1, 700, 20.0, 2.0, 5.0)]})
        paths.append(os.path.join(work, f"grouped{j}.consensusXML"))
        imsmzml.write_consensusxml(paths[-1], groups, descriptions={0: (f"m{j}a.featureXML", 1, 10 * j + 1),
                                                                    1: (f"m{j}b.featureXML", 2, 10 * j + 2)},
                                   unique_id=200 + j)
    return paths


def test_consensus_inputs_with_and_without_subelements(work):
    ins = consensus_inputs(work)
    out = os.path.join(work, "out.consensusXML")

    imsmzml.run("LabelGroupMerger", "-in", *ins, "-out", out)
    plain = imsmzml.read_consensusxml(out)
    assert plain["descriptions"] == {0: (ins[0], 2, 200), 1: (ins[1], 1, 201)}
    a = next(g for g in plain["features"] if g["meta"].get("label") == "a")
    assert sorted(h[:2] for h in a["handles"]) == [(0, 50), (1, 51)]

    imsmzml.run("LabelGroupMerger", "-in", *ins, "-out", out, "-keep_subelements")
    kept = imsmzml.read_consensusxml(out)
    # The inputs' own inputs, renumbered into one range, and their handles.
    assert [d[0] for _, d in sorted(kept["descriptions"].items())] == [
        "m0a.featureXML", "m0b.featureXML", "m1a.featureXML", "m1b.featureXML"]
    a = next(g for g in kept["features"] if g["meta"].get("label") == "a")
    assert sorted(h[:2] for h in a["handles"]) == [(0, 500), (1, 600), (2, 501), (3, 601)]
    b = next(g for g in kept["features"] if g["meta"].get("label") == "b")
    assert [h[:2] for h in b["handles"]] == [(1, 700)]


if __name__ == "__main__":
    sys.exit(imsmzml.run_tests(globals()))
