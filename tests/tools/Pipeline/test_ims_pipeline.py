"""The IMS pipeline of scripts/run-example (scripts/ims-pipeline) on the bundled examples with the
built programs: every planted compound of the unknown runs is labelled once and its concentration
estimated within 5 %; a failing program stops the pipeline with an error; the labelling step
refuses a reference run that lacks a planted compound."""

import csv
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

SOURCE = os.environ.get("TARVEX_SOURCE", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
PIPELINE = os.path.join(SOURCE, "scripts", "ims-pipeline")
STEPS = os.path.join(SOURCE, "scripts", "ims-pipeline-steps")
EXAMPLES = os.path.join(SOURCE, "examples")
PROGRAMS = ("DriftRawIngest", "DriftPeakFinder", "ReferenceDatabaseBuilder", "ReferenceMatchRanker",
            "LabelGroupMerger", "ResponseSheetWriter", "ResponseCurveBuilder", "AbsoluteAmountEstimator")
TOLERANCE = 0.05


def table(path):
    with open(path, newline="") as text:
        return list(csv.DictReader(text, delimiter="\t"))


def planted_amounts():
    """{unknown run: {label: amount}} from the examples' sample list."""
    planted = {}
    for row in table(os.path.join(EXAMPLES, "ims-samples.tsv")):
        if row["role"] == "unknown":
            pairs = (pair.split(":") for pair in row["amounts"].split(","))
            planted[row["file"].split(".")[0]] = {label: float(amount) for label, amount in pairs}
    return planted


def pipeline(bin_dir, out):
    return subprocess.run(["/bin/bash", PIPELINE, bin_dir, out], capture_output=True, text=True, timeout=600,
                          stdin=subprocess.DEVNULL)


def test_planted_concentrations_estimated(work):
    for name in PROGRAMS:
        imsmzml.program(name)
    out = os.path.join(work, "out")
    result = pipeline(os.environ["TARVEX_BIN"], out)
    assert result.returncode == 0, result.stdout + result.stderr
    progress = [line for line in result.stdout.splitlines() if line.startswith("[")]
    assert len(progress) == 11 and progress[-1].startswith("[11/11] AbsoluteAmountEstimator"), result.stdout

    planted = planted_amounts()
    for run, amounts in planted.items():
        labels = [f["meta"].get("label", "") for f in
                  imsmzml.read_featurexml(os.path.join(out, "annotated", run + ".featureXML"))]
        assert sorted(label for label in labels if label) == sorted(amounts), (run, labels)

    rows = table(os.path.join(out, "concentrations.tsv"))
    assert sorted((r["sample"], r["label"]) for r in rows) == sorted(
        (run, label) for run, amounts in planted.items() for label in amounts), rows
    for row in rows:
        expected = planted[row["sample"]][row["label"]]
        assert float(row["planted"]) == expected, row
        assert abs(float(row["estimated"]) - expected) <= TOLERANCE * expected, row
    printed = [line.split() for line in result.stdout.splitlines()]
    assert all([r["sample"], r["label"]] in (line[:2] for line in printed) for r in rows), result.stdout


def test_failing_program_stops_the_pipeline(work):
    bin_dir = os.path.join(work, "bin")
    os.mkdir(bin_dir)
    for name in PROGRAMS:
        os.symlink(imsmzml.program(name), os.path.join(bin_dir, name))
    os.remove(os.path.join(bin_dir, "ResponseCurveBuilder"))
    with open(os.path.join(bin_dir, "ResponseCurveBuilder"), "w") as fake:
        fake.write("#!/bin/sh\necho 'Error: broken sheet' >&2\nexit 13\n")
    os.chmod(os.path.join(bin_dir, "ResponseCurveBuilder"), 0o755)
    out = os.path.join(work, "out")
    result = pipeline(bin_dir, out)
    assert result.returncode != 0
    assert "step 10 failed" in result.stderr and "Error: broken sheet" in result.stderr, result.stderr
    assert "[11/11]" not in result.stdout
    assert not os.path.exists(os.path.join(out, "concentrations.tsv"))


def test_labelling_needs_every_compound(work):
    reference = os.path.join(work, "reference.featureXML")
    imsmzml.write_featurexml(reference, [{"unique_id": 1, "rt": 18.5, "mz": 13.8, "intensity": 100.0}])
    result = subprocess.run([STEPS, "label", os.path.join(EXAMPLES, "ims-compounds.tsv"), reference,
                             os.path.join(work, "labelled.featureXML")], capture_output=True, text=True)
    assert result.returncode != 0
    assert "reference.featureXML: no feature of 2-butanone, 1-hexanol, limonene" in result.stderr, result.stderr
    assert not os.path.exists(os.path.join(work, "labelled.featureXML"))


if __name__ == "__main__":
    sys.exit(imsmzml.run_tests(globals()))
