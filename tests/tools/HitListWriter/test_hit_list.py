"""HitListWriter end to end: hit tables of annotated feature and consensus maps, with and
without a database, separators, and the failures."""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

work = imsmzml.workdir("HitListWriter_")
HEADER = ["RT", "mobility", "label", "label_NN", "score_NN", "label_Dens2D", "score_Dens2D",
          "dRT_rel", "dM_rel", "dRT_abs", "dM_abs"]
DATABASE = [{"rt": 100.0, "mz": 5.0, "handles": [(0, 1, 100.0, 5.0)], "meta": {"label": "acetone"}},
            {"rt": 0.0, "mz": 4.0, "handles": [(0, 2, 0.0, 4.0)], "meta": {"label": "2,3-butanedione"}}]


def path(name):
    return os.path.join(work, name)


def annotated(label, nn, nn_score, dens, dens_score):
    return {"label": label, "dbHits_0:label_0": nn, "dbHits_0:quality_0": nn_score,
            "dbHits_1:label_0": dens, "dbHits_1:quality_0": dens_score}


FEATURES = [
    {"rt": 101.5, "mz": 4.9, "meta": annotated("acetone", "acetone", 0.75, "acetone", 0.5)},
    {"rt": 12.0, "mz": 4.2, "meta": annotated("2,3-butanedione", "2,3-butanedione", 0.5, "2,3-butanedione", 0.25)},
    {"rt": 50.0, "mz": 3.0, "meta": annotated("", "", 0.0, "acetone", 1e-300)},
    {"rt": 60.0, "mz": 3.5},  # never annotated
]


def table(name, separator="\t"):
    with open(path(name), newline="") as text:
        lines = text.read().split("\n")
    assert lines[-1] == "", "the table ends with a line end"
    return [line.split(separator) for line in lines[:-1]]


def number(text):
    return math.nan if text == "NA" else float(text)


def test_feature_map_with_database():
    imsmzml.write_featurexml(path("hits.featureXML"), FEATURES)
    imsmzml.write_consensusxml(path("db.consensusXML"), DATABASE)
    result = imsmzml.run("HitListWriter", "-in", path("hits.featureXML"), "-in_db", path("db.consensusXML"),
                         "-out", path("hits.csv"))
    rows = table("hits.csv")
    assert rows[0] == HEADER and len(rows) == 1 + len(FEATURES), rows
    assert rows[1][:7] == ["101.5", "4.9", "acetone", "acetone", "0.75", "acetone", "0.5"], rows[1]
    # the differences to the entry of the label, absolute and in percent of the entry
    d_rt_rel, d_m_rel, d_rt_abs, d_m_abs = map(number, rows[1][7:])
    assert math.isclose(d_rt_abs, 1.5) and math.isclose(d_m_abs, abs(5.0 - 4.9))
    assert math.isclose(d_rt_rel, 1.5) and math.isclose(d_m_rel, abs(5.0 - 4.9) / 5.0 * 100)
    # an entry at RT 0: the relative RT difference is infinite, not missing
    assert rows[2][2] == "2,3-butanedione" and rows[2][7] == "inf" and rows[2][9] == "12", rows[2]
    # unlabelled: no differences; the tiny score keeps its value
    assert rows[3][2] == "" and rows[3][6] == "1e-300" and rows[3][7:] == ["NA"] * 4, rows[3]
    # without any annotation: four warnings, empty labels and NA scores
    assert rows[4] == ["60", "3.5", "", "", "NA", "", "NA", "NA", "NA", "NA", "NA"], rows[4]
    assert result.stderr.count("not found in Input. Are you sure this data was annotated?") == 5, result.stderr
    assert "Warning: meta value 'dbHits_1:quality_0' not found in Input." in result.stderr


def test_without_database_and_other_separators():
    imsmzml.run("HitListWriter", "-in", path("hits.featureXML"), "-out", path("plain.csv"))
    assert all(row[7:] == ["NA"] * 4 for row in table("plain.csv")[1:])
    for option, separator in (("\\t", "\t"), (";", ";")):
        imsmzml.run("HitListWriter", "-in", path("hits.featureXML"), "-out", path("sep.csv"), "-out_separator", option)
        rows = table("sep.csv", separator)
        assert rows[0] == HEADER and len(rows[1]) == 11, (option, rows)
    # a label holding the separator is quoted and stays one field
    imsmzml.run("HitListWriter", "-in", path("hits.featureXML"), "-out", path("comma.csv"), "-out_separator", ",")
    with open(path("comma.csv")) as text:
        lines = text.read().splitlines()
    assert lines[2].startswith('12,4.2,"2,3-butanedione","2,3-butanedione",0.5,'), lines[2]


def test_consensus_map():
    groups = [{"rt": 100.0, "mz": 5.0, "handles": [(0, 7, 100.0, 5.0), (1, 8, 100.0, 5.0)],
               "meta": annotated("acetone", "acetone", 0.5, "acetone", 0.5)}]
    imsmzml.write_consensusxml(path("groups.consensusXML"), groups)
    imsmzml.run("HitListWriter", "-in", path("groups.consensusXML"), "-in_db", path("db.consensusXML"),
                "-out", path("groups.csv"))
    assert table("groups.csv")[1] == ["100", "5", "acetone", "acetone", "0.5", "acetone", "0.5", "0", "0", "0", "0"]


def test_failures():
    def fails(database, features, message):
        imsmzml.write_consensusxml(path("bad_db.consensusXML"), database)
        imsmzml.write_featurexml(path("bad.featureXML"), features)
        result = imsmzml.run("HitListWriter", "-in", path("bad.featureXML"), "-in_db", path("bad_db.consensusXML"),
                             "-out", path("never.csv"), expect=13)
        assert message in result.stderr, result.stderr
        assert not os.path.exists(path("never.csv"))

    fails([{"rt": 1.0, "mz": 1.0, "handles": []}], FEATURES,
          "Error: Database is missing meta values for the label. Expected key 'label' not found. Are you sure this "
          "is a proper DB and your 'label_string' parameter is correct?")
    fails(DATABASE + [DATABASE[0]], FEATURES,
          "Error: Database has duplicate entries for label 'acetone'. Please fix your DB!")
    fails(DATABASE[:1], FEATURES,
          "Error: Database is missing meta values for the label. Expected label '2,3-butanedione' is present in "
          "query, but missing in DB! Please use the proper DB!")
    fails(DATABASE, [{"rt": 1.0, "mz": 1.0, "meta": {"dbHits_0:quality_0": "high"}}],
          "meta value 'dbHits_0:quality_0' of element #0 is not a number")
    imsmzml.run("HitListWriter", "-out", path("never.csv"), expect=7)
    imsmzml.run("HitListWriter", "-in", path("hits.featureXML"), "-out", path("never.txt"), expect=6)


if __name__ == "__main__":
    if not os.environ.get("TARVEX_BIN"):
        sys.exit(77)
    imsmzml.program("HitListWriter")
    for test in (test_feature_map_with_database, test_without_database_and_other_separators, test_consensus_map,
                 test_failures):
        test()
        print("ok", test.__name__)
