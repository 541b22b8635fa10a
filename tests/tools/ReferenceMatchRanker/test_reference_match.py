"""ReferenceMatchRanker end to end: a database built from labelled reference runs, a query map
with planted matches and near-misses, the hit lists and labels written, and the failures."""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

work = imsmzml.workdir("ReferenceMatchRanker_")


def path(name):
    return os.path.join(work, name)


CONDITIONS = {"U": 4830.0, "drift_tube_length": 12.0, "temperature": 296.15, "pressure": 1013.25,
              "correction_factor": 1.0, "drift_unit": "raw", "dead_time_rt": 0.5}
# label -> its features in reference run 0 and run 1 (RT, drift time)
COMPOUNDS = {
    "A": [(99.0, 4.98), (101.0, 5.02)],
    "B": [(199.0, 5.99), (201.0, 6.01)],
    "C": [(299.0, 2.99), (301.0, 3.01)],
    "D": [(399.5, 7.99), (400.5, 8.01)],
    "E": [(401.5, 8.29), (402.5, 8.31)],
    "F": [(499.0, 9.0), (501.0, 9.0)],
}
QUERY = [
    (100.5, 5.01),   # 0: A by both methods
    (200.2, 6.0),    # 1: B by both methods
    (150.0, 5.5),    # 2: nowhere near an entry
    (300.5, 3.25),   # 3: pairs with C, but 8 standard deviations off in drift time
    (400.5, 8.02),   # 4: D, with E as second density hit
    (498.0, 9.0),    # 5 and 6: equally near F, so neither pairs
    (502.0, 9.0),
]


def build_database():
    for run in (0, 1):
        features = [{"rt": COMPOUNDS[label][run][0], "mz": COMPOUNDS[label][run][1], "unique_id": 10 * run + i + 1,
                     "meta": {"label": label, "compound_name": "compound " + label, **CONDITIONS}}
                    for i, label in enumerate(COMPOUNDS)]
        features.append({"rt": 50.0, "mz": 4.0, "unique_id": 99 + run, "meta": dict(CONDITIONS)})  # unlabelled
        imsmzml.write_featurexml(path(f"ref{run}.featureXML"), features)
    imsmzml.run("ReferenceDatabaseBuilder", "-in", path("ref0.featureXML"), path("ref1.featureXML"),
                "-out", path("db.consensusXML"), "-name", "test db", "-version", "1", "-author", "tester",
                "-date", "2024-05-01")


def density_model(handles):
    """Mean and floored sample standard deviation per dimension."""
    model = []
    for values in zip(*handles):
        mean = sum(values) / len(values)
        sd = math.sqrt(sum((v - mean) ** 2 for v in values) / (len(values) - 1))
        model.append((mean, max(sd, 0.01 * abs(mean), 1e-6)))
    return model


def weighted_score(label, position, w=0.5):
    (m_rt, s_rt), (m_dt, s_dt) = density_model(COMPOUNDS[label])
    p_rt = math.erfc(abs(position[0] - m_rt) / s_rt / math.sqrt(2))
    p_dt = math.erfc(abs(position[1] - m_dt) / s_dt / math.sqrt(2))
    return (1 - w) * p_rt + w * p_dt


def query_features():
    features = [{"rt": rt, "mz": dt, "unique_id": 500 + i, "meta": dict(CONDITIONS)} for i, (rt, dt) in enumerate(QUERY)]
    # an earlier annotation of feature 2 whose hits must not survive
    features[2]["meta"].update({"label": "X", "dbHits_1:count": 2, "dbHits_1:name": "Density2D",
                                "dbHits_1:label_0": "A", "dbHits_1:quality_0": 0.5,
                                "dbHits_1:label_1": "stale", "dbHits_1:quality_1": 0.25})
    return features


def hits(meta, n):
    prefix = f"dbHits_{n}:"
    count = meta[prefix + "count"]
    assert not any(k.startswith(prefix + "label_") and int(k.rsplit("_", 1)[1]) >= count for k in meta), meta
    return meta[prefix + "name"], [(meta[prefix + f"label_{j}"], meta[prefix + f"quality_{j}"]) for j in range(count)]


def test_database_entries():
    db = imsmzml.read_consensusxml(path("db.consensusXML"))
    meta, entries = db["meta"], db["features"]
    assert meta["db_name"] == "test db" and meta["db_date"] == "2024-05-01", meta
    assert [e["meta"]["label"] for e in entries] == list(COMPOUNDS)
    for entry, label in zip(entries, COMPOUNDS):
        assert [(h[2], h[3]) for h in entry["handles"]] == COMPOUNDS[label]
        assert math.isclose(entry["rt"], sum(h[0] for h in COMPOUNDS[label]) / 2)
        assert entry["meta"]["drift_unit"] == "raw" and entry["meta"]["compound_name"] == "compound " + label


def test_labels_and_hits():
    imsmzml.write_featurexml(path("query.featureXML"), query_features())
    result = imsmzml.run("ReferenceMatchRanker", "-in", path("query.featureXML"), "-in_db", path("db.consensusXML"),
                         "-out", path("annotated.featureXML"))
    features = imsmzml.read_featurexml(path("annotated.featureXML"))
    assert [f["unique_id"] for f in features] == [500 + i for i in range(len(QUERY))]
    labels = [f["meta"]["label"] for f in features]
    assert labels == ["A", "B", "", "", "D", "", ""], labels

    stable = [hits(f["meta"], 0) for f in features]
    density = [hits(f["meta"], 1) for f in features]
    assert [[h[0] for h in s[1]] for s in stable] == [["A"], ["B"], [""], ["C"], ["D"], [""], [""]], stable
    assert all(name == "StablePairFinder" for name, _ in stable)
    assert [[h[0] for h in d[1]] for d in density] == [["A"], ["B"], [], [], ["D", "E"], ["F"], ["F"]], density
    assert all(name == "Density2D" for name, _ in density)

    for i, label in ((0, "A"), (1, "B"), (4, "D")):
        assert math.isclose(density[i][1][0][1], weighted_score(label, QUERY[i]), rel_tol=1e-9)
        quality = stable[i][1][0][1]
        assert 0 < quality <= 1 and math.isclose(features[i]["quality"], quality, rel_tol=1e-6)
    assert math.isclose(density[4][1][1][1], weighted_score("E", QUERY[4]), rel_tol=1e-9)
    for i in (2, 3, 5, 6):
        assert features[i]["quality"] == 0.0
    for i in (2, 5, 6):
        assert stable[i][1][0][1] == 0.0  # singletons of the pair finder

    # the old label moves aside; nothing else of the earlier annotation stays
    assert features[2]["meta"]["label_old"] == "X"
    assert "label_old" not in features[0]["meta"]

    # the density trace: every entry, then every feature with its candidates and rejections
    out = result.stdout
    assert out.startswith("-----\nDB A\n-----\nDB B\n"), out[:80]
    f2 = out[out.index("----\nf2\n"):out.index("----\nf3\n")]
    assert f2.count("inv. z-score ") == len(COMPOUNDS), f2

    # the hit table reads what was written
    imsmzml.run("HitListWriter", "-in", path("annotated.featureXML"), "-in_db", path("db.consensusXML"),
                "-out", path("hits.csv"))
    with open(path("hits.csv")) as table:
        rows = [line.split("\t") for line in table.read().splitlines()]
    assert [row[2:4] + row[5:6] for row in rows[1:]] == [
        ["A", "A", "A"], ["B", "B", "B"], ["", "", ""], ["", "C", ""], ["D", "D", "D"], ["", "", "F"], ["", "", "F"]]
    assert math.isclose(float(rows[1][9]), 0.5) and rows[3][7:] == ["NA"] * 4, rows


def test_weighting_extremes():
    # w = 1: mobility only. Feature 3 lies 0.25 off C in drift time, beyond the
    # pair limit of 0.2 given here, so the pair finder leaves it alone.
    imsmzml.run("ReferenceMatchRanker", "-in", path("query.featureXML"), "-in_db", path("db.consensusXML"),
                "-out", path("mobility.featureXML"), "-rt_mobility_weighting", 1,
                "-algorithm:StablePairFinder:distance_mobility:max_difference", 0.2,
                "-algorithm:Density2D:scoring_method", "log_product")
    features = imsmzml.read_featurexml(path("mobility.featureXML"))
    assert hits(features[3]["meta"], 0)[1] == [("", 0.0)]
    (m_rt, s_rt), (m_dt, s_dt) = density_model(COMPOUNDS["A"])
    p_rt = math.erfc(abs(QUERY[0][0] - m_rt) / s_rt / math.sqrt(2))
    p_dt = math.erfc(abs(QUERY[0][1] - m_dt) / s_dt / math.sqrt(2))
    assert math.isclose(hits(features[0]["meta"], 1)[1][0][1], math.log(p_rt) + math.log(p_dt), rel_tol=1e-9)


def test_empty_database():
    imsmzml.write_consensusxml(path("empty.consensusXML"), [])
    imsmzml.run("ReferenceMatchRanker", "-in", path("query.featureXML"), "-in_db", path("empty.consensusXML"),
                "-out", path("none.featureXML"))
    for f in imsmzml.read_featurexml(path("none.featureXML")):
        assert hits(f["meta"], 1) == ("Density2D", []) and f["meta"]["label"] == "" and f["quality"] == 0.0


def test_failures():
    entries = [{"rt": 10.0, "mz": 1.0, "handles": [(0, 1, 10.0, 1.0)], "meta": {"label": "ok"}},
               {"rt": 20.0, "mz": 2.0, "handles": [(0, 2, 20.0, 2.0)]}]
    imsmzml.write_consensusxml(path("unlabelled.consensusXML"), entries)
    result = imsmzml.run("ReferenceMatchRanker", "-in", path("query.featureXML"), "-in_db",
                         path("unlabelled.consensusXML"), "-out", path("never.featureXML"), expect=13)
    assert ("Input database does not contain the correct label 'label' in entry #1! Please fix your DB!"
            in result.stderr), result.stderr
    assert not os.path.exists(path("never.featureXML"))

    base = ["-in", path("query.featureXML"), "-in_db", path("db.consensusXML"), "-out", path("never.featureXML")]
    for args, code in ((base[2:], 7), (base + ["-rt_mobility_weighting", 1.5], 6),
                       (base + ["-algorithm:Density2D:scoring_method", "median"], 6),
                       (base + ["-algorithm:StablePairFinder:second_nearest_gap", 0.5], 6)):
        imsmzml.run("ReferenceMatchRanker", *args, expect=code)
    with open(path("broken.featureXML"), "w") as broken:
        broken.write('<featureMap version="1.0"><featureList><feature rt="x"/></featureList></featureMap>')
    result = imsmzml.run("ReferenceMatchRanker", "-in", path("broken.featureXML"), "-in_db", path("db.consensusXML"),
                         "-out", path("never.featureXML"), expect=13)
    assert "broken.featureXML" in result.stderr, result.stderr
    assert not os.path.exists(path("never.featureXML"))


if __name__ == "__main__":
    if not os.environ.get("TARVEX_BIN"):
        sys.exit(77)
    imsmzml.program("ReferenceMatchRanker")
    build_database()
    # in dependency order: the query map of test_labels_and_hits is used by the others
    for test in (test_database_entries, test_labels_and_hits, test_weighting_extremes, test_empty_database,
                 test_failures):
        test()
        print("ok", test.__name__)
