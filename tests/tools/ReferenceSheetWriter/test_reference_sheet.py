"""ReferenceSheetWriter end to end: the sheet of a database (about lines, header, one line per
entry with handle spreads and conditions), missing values, the empty database."""

import csv
import io
import os
import sys

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

work = imsmzml.workdir("ReferenceSheetWriter_")
ABOUT = {"db_name": "breath db", "db_version": "2", "db_author": "tester", "db_date": "2024-05-01"}
CONDITIONS = {"U": 4830.0, "drift_tube_length": 12.0, "temperature": 296.15, "pressure": 1013.25,
              "correction_factor": 1.0, "drift_unit": "raw", "dead_time_rt": 0.5}
CONDITION_NAMES = ["Potential difference [V]", "Drift tube length [cm]", "Temperature [K]", "Pressure [mbar]",
                   "Correction factor"]


def path(name):
    return os.path.join(work, name)


def header(unit):
    return (["Label", "Compound name", "CAS number", "Comment", "RT [s]", unit, "Confidence RT absolute",
             "Confidence RT relative", f"Confidence {unit} absolute", f"Confidence {unit} relative"] + CONDITION_NAMES)


def sheet(entries, name):
    imsmzml.write_consensusxml(path(name + ".consensusXML"), entries, ABOUT)
    result = imsmzml.run("ReferenceSheetWriter", "-in", path(name + ".consensusXML"), "-out", path(name + ".csv"))
    with open(path(name + ".csv"), newline="") as text:
        content = text.read()
    return content, list(csv.reader(io.StringIO(content))), result


def test_entries():
    partial = dict(CONDITIONS)
    del partial["temperature"]
    entries = [
        {"rt": 100.0, "mz": 5.0, "handles": [(0, 1, 98.0, 5.5), (1, 2, 103.0, 4.5), (2, 3, 100.0, 5.0)],
         "meta": {"label": "2,3-butanedione", "compound_name": "2,3-Butanedione", "identification_score": 0.9,
                  "comment": 'say "buttery"', **CONDITIONS}},
        {"rt": 200.0, "mz": 6.0, "handles": [(0, 4, 200.0, 6.0)],
         "meta": {"label": "acetone", "drift_unit": "inverse_mobility", **partial}},
    ]
    content, rows, result = sheet(entries, "db")
    lines = content.split("\n")
    assert lines[:6] == ["Database name,breath db", "Database author,tester", "Database version,2",
                         "Database date,2024-05-01", "", "DB entries"], lines[:6]
    assert rows[6] == header("DT [ms]"), rows[6]
    # the comma and the quotes of a text survive as one field
    assert lines[7].startswith('"2,3-butanedione","2,3-Butanedione",undefined,"say ""buttery""",100,5,5,0.05,1,0.2,')
    assert rows[7] == ["2,3-butanedione", "2,3-Butanedione", "undefined", 'say "buttery"', "100", "5", "5", "0.05",
                       "1", "0.2", "4830", "12", "296.15", "1013.25", "1"], rows[7]
    # one handle: no spread; a missing condition is undefined and warned about
    assert rows[8] == ["acetone", "undefined", "undefined", "undefined", "200", "6", "0", "0", "0", "0", "4830", "12",
                       "undefined", "1013.25", "1"], rows[8]
    assert "Experimental settings (temperature) missing." in result.stderr, result.stderr
    assert "Mobility drift unit" not in result.stderr
    assert len(rows) == 9 and lines[-1] == ""


def test_unit_comes_from_the_first_entry():
    entries = [{"rt": 10.0, "mz": 1.0, "handles": [(0, 1, 10.0, 1.0)], "meta": {"label": "a"}},
               {"rt": 20.0, "mz": 2.0, "handles": [(0, 2, 20.0, 2.0)], "meta": {"label": "b", "drift_unit": "raw"}}]
    _, rows, result = sheet(entries, "nounit")
    assert rows[6] == header("mobility unit undefined!"), rows[6]
    assert " Mobility drift unit! Probably not using latest version of DriftRawIngest" in result.stderr
    _, rows, _ = sheet([dict(entries[1], meta={"label": "b", "drift_unit": "corrected_inverse_reduced_mobility"})],
                       "corrected")
    assert rows[6][5] == "1/K0 corrected [V*s/cm^2]", rows[6]


def test_empty_database():
    content, rows, result = sheet([], "empty")
    lines = content.split("\n")
    assert lines[5] == "DB entries" and len(lines) == 8 and lines[-1] == "", lines
    assert rows[6] == header(""), rows[6]
    assert "Confidence  absolute" in lines[6]
    assert "Mobility drift unit" not in result.stderr


def test_failures():
    imsmzml.run("ReferenceSheetWriter", "-out", path("never.csv"), expect=7)
    with open(path("broken.consensusXML"), "w") as broken:
        broken.write('<consensusMap version="1.0"><consensusFeatureList><consensusFeature rt="1"/>')
    result = imsmzml.run("ReferenceSheetWriter", "-in", path("broken.consensusXML"), "-out", path("never.csv"),
                         expect=13)
    assert "broken.consensusXML" in result.stderr and not os.path.exists(path("never.csv"))


if __name__ == "__main__":
    if not os.environ.get("TARVEX_BIN"):
        sys.exit(77)
    imsmzml.program("ReferenceSheetWriter")
    for test in (test_entries, test_unit_comes_from_the_first_entry, test_empty_database, test_failures):
        test()
        print("ok", test.__name__)
