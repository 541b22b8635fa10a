"""FragPredictorLearn end to end: training from an MSP library and from mzML spectra with idXML
identifications (RT and precursor mapping, filters), continued training, and the error exits."""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

work = imsmzml.workdir("FragPredictorLearn_")
PEPTIDES = ["PEPTIDEK", "SAMPLER", "LLDEMR", "DFPIANGER", "VTSEPLK", "GYSLGNWVCAAK", "AEFVEVTK", "QTALVELLK"]


def path(name):
    return os.path.join(work, name)


def model_lines(file):
    with open(file, encoding="utf-8") as f:
        return f.read().splitlines()


def trained_spectra(file):
    return next(int(line.split()[1]) for line in model_lines(file) if line.startswith("trained_spectra "))


def parameter(file, name):
    return next(line.split(" ", 3)[3] for line in model_lines(file) if line.startswith(f"parameter {name} "))


def record_count(stderr):
    counts = re.findall(r"Number of \(unique\) peptides for training: (\d+)", stderr)
    assert len(counts) == 1, stderr
    return int(counts[0])


def idxml(file, rows, higher_better="false"):
    """`rows`: (sequence, charge, score, rt or None, mz)."""
    body = []
    for sequence, charge, score, rt, mz in rows:
        rt_attribute = f' RT="{rt}"' if rt is not None else ""
        body.append(f'<PeptideIdentification identifier="run" score_type="s" higher_score_better="{higher_better}"'
                    f'{rt_attribute} MZ="{mz}"><PeptideHit sequence="{sequence}" charge="{charge}" score="{score}" '
                    'rank="1"/></PeptideIdentification>')
    with open(file, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<IdXML version="1.0">\n'
                  '<IdentificationRun identifier="run" search_engine="Quenar" search_engine_version="beta"/>\n'
                  + "\n".join(body) + "\n</IdXML>\n")




# a library of planted spectra: what a model with nothing below m/z 300 and two isotopes predicts
imsmzml.write_mzml(path("empty.mzML"), [(1.0, [300.0], [1.0])])
result = imsmzml.run("FragPredictorLearn", "-in", path("empty.mzML"), "-trained_model_file", path("planted.txt"),
                     "-Quenar_parameters:lower_mz", 300, "-Quenar_parameters:max_isotope", 2, "-debug", 1)
assert record_count(result.stderr) == 0 and trained_spectra(path("planted.txt")) == 0
assert "Warning: no spectrum was trained on (the inputs gave no training records); the model is untrained." in result.stderr
assert parameter(path("planted.txt"), "lower_mz") == "300"
idxml(path("peptides.idXML"), [(p, 2, 0.0, 10.0, 500.0) for p in PEPTIDES] + [(p, 3, 0.0, 10.0, 500.0) for p in PEPTIDES[:3]])
imsmzml.run("FragPredictorSynth", "-id_in", path("peptides.idXML"), "-model_file", path("planted.txt"),
            "-spectra_library_file", path("library.msp"))

# training from the MSP library: one record per sequence and charge
result = imsmzml.run("FragPredictorLearn", "-in", path("library.msp"), "-trained_model_file", path("trained.txt"), "-debug", 1)
assert record_count(result.stderr) == 11 and trained_spectra(path("trained.txt")) == 11, result.stderr
assert "Warning" not in result.stderr, result.stderr
# records none of which can be learned from (no predicted ion within the m/z range): a warning, not silence
result = imsmzml.run("FragPredictorLearn", "-in", path("library.msp"), "-trained_model_file", path("none.txt"),
                     "-Quenar_parameters:lower_mz", 5000)
assert trained_spectra(path("none.txt")) == 0
assert "no spectrum was trained on (0 of 11 training records" in result.stderr, result.stderr
result = imsmzml.run("FragPredictorLearn", "-in", path("library.msp"), "-model_file", path("none.txt"))
assert "the model holds only what it was read with" in result.stderr, result.stderr
assert parameter(path("trained.txt"), "lower_mz") == "200"
assert any(line.startswith("context ") for line in model_lines(path("trained.txt")))
# going on from the stored model: the sums grow, the subsection has no effect
result = imsmzml.run("FragPredictorLearn", "-in", path("library.msp"), "-model_file", path("trained.txt"),
                     "-trained_model_file", path("again.txt"), "-Quenar_parameters:lower_mz", 250, "-min_charge", 3)
assert trained_spectra(path("again.txt")) == 14 and parameter(path("again.txt"), "lower_mz") == "200"
# without trained_model_file nothing is written
before = sorted(os.listdir(work))
imsmzml.run("FragPredictorLearn", "-in", path("library.msp"))
assert sorted(os.listdir(work)) == before

# mzML spectra with idXML identifications mapped by RT (window [RT - 5, RT + 5)) and precursor m/z
entries = [e for e in imsmzml.read_msp(path("library.msp")) if e["charge"] == 2][:6]
imsmzml.write_mzml(path("run.mzML"), [(100.0 * (i + 1), [p[0] for p in e["peaks"]], [p[1] for p in e["peaks"]])
                                      for i, e in enumerate(entries)],
                   ms_levels=[2] * len(entries), precursors=[e["parent"] for e in entries])
rows = [(e["sequence"], 2, float(i), 100.0 * (i + 1) + 1.0, e["parent"]) for i, e in enumerate(entries)]
rows[1] = rows[1][:3] + (195.0, rows[1][4])   # exactly the tolerance below its spectrum: mapped
rows[2] = rows[2][:3] + (305.0, rows[2][4])   # exactly the tolerance above: not mapped
rows[3] = rows[3][:3] + (None, rows[3][4])    # no retention time: not mapped
rows[4] = rows[4][:4] + (rows[4][4] + 1.0,)   # precursor m/z off: not mapped
idxml(path("run.idXML"), rows)
result = imsmzml.run("FragPredictorLearn", "-in", path("run.mzML"), "-id_in", path("run.idXML"), "-debug", 1,
                     "-trained_model_file", path("mapped.txt"))
assert "Peptides assigned to a precursor: 3" in result.stdout, result.stdout
assert "             Unassigned peptides: 3" in result.stdout, result.stdout
assert "       Unmapped (empty) peptides: 0" in result.stdout, result.stdout
assert record_count(result.stderr) == 3 and trained_spectra(path("mapped.txt")) == 3
# score filter: lower-better scores 0..5, threshold 1 keeps 0 and 1 (equal passes); higher-better keeps 1 and 5
cases = [("false", 2), ("true", 2)]
for higher, expected in cases:
    idxml(path("scored.idXML"), rows, higher_better=higher)
    result = imsmzml.run("FragPredictorLearn", "-in", path("run.mzML"), "-id_in", path("scored.idXML"), "-debug", 1,
                         "-score_filtering", "-score_threshold", 1.0)
    assert record_count(result.stderr) == expected, (higher, result.stderr)
# a charge outside [min_charge, max_charge] is not learned
result = imsmzml.run("FragPredictorLearn", "-in", path("run.mzML"), "-id_in", path("run.idXML"), "-debug", 1, "-min_charge", 3)
assert record_count(result.stderr) == 0

# error exits
result = imsmzml.run("FragPredictorLearn", "-id_in", path("run.idXML"), "-trained_model_file", path("x.txt"), expect=11)
assert "For 'training' mode spectra and identifications are needed." in result.stdout and not os.path.exists(path("x.txt"))
result = imsmzml.run("FragPredictorLearn", "-in", path("run.mzML"), path("run.mzML"), "-id_in", path("run.idXML"),
                     "-trained_model_file", path("x.txt"), expect=11)
assert "the number should be equal to allow mapping" in result.stdout and not os.path.exists(path("x.txt"))
imsmzml.run("FragPredictorLearn", "-in", path("run.idXML"), expect=6)
with open(path("broken.msp"), "w", encoding="utf-8") as out:
    out.write("Name: PEPTIDEK/2\nNum peaks: 2\n300.1\t1\n")
result = imsmzml.run("FragPredictorLearn", "-in", path("broken.msp"), "-trained_model_file", path("x.txt"), expect=13)
assert "broken.msp" in result.stderr and not os.path.exists(path("x.txt")), result.stderr
print("ok")
