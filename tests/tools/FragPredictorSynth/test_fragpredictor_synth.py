"""FragPredictorSynth end to end: an MSP library of the predicted spectra of idXML and MSP
identifications, the charges of charge-0 hits, the model written back, and the error exits."""

import os
import sys

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

work = imsmzml.workdir("FragPredictorSynth_")
MONO = {"G": 57.021464, "A": 71.037114, "S": 87.032028, "P": 97.052764, "V": 99.068414, "T": 101.047679,
        "L": 113.084064, "I": 113.084064, "N": 114.042927, "D": 115.026943, "Q": 128.058578, "K": 128.094963,
        "E": 129.042593, "M": 131.040485, "F": 147.068414, "R": 156.101111, "Y": 163.06332}
WATER, PROTON = 18.010565, 1.007276


def path(name):
    return os.path.join(work, name)


def write_idxml(file, hits):
    """`hits`: (sequence or None for an identification without hits, charge)."""
    body = []
    for sequence, charge in hits:
        hit = f'<PeptideHit sequence="{sequence}" charge="{charge}" score="0.5" rank="1"/>' if sequence else ""
        body.append('<PeptideIdentification identifier="run" score_type="q-value" higher_score_better="false" '
                    f'RT="10" MZ="500">{hit}</PeptideIdentification>')
    with open(file, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<IdXML version="1.0">\n'
                  '<IdentificationRun identifier="run" search_engine="Quenar" search_engine_version="beta"/>\n'
                  + "\n".join(body) + "\n</IdXML>\n")


# an untrained model from the subsection parameters
imsmzml.write_mzml(path("empty.mzML"), [(1.0, [300.0], [1.0])])
imsmzml.run("FragPredictorLearn", "-in", path("empty.mzML"), "-trained_model_file", path("model.txt"))
write_idxml(path("ids.idXML"), [("PEPTIDEK", 2), (None, 0), ("SAMPLER", 0), ("LLDEM(Oxidation)R", 3)])

synth = ["-id_in", path("ids.idXML"), "-model_file", path("model.txt")]
imsmzml.run("FragPredictorSynth", *synth, "-spectra_library_file", path("lib.msp"), "-trained_model_file", path("back.txt"))
entries = imsmzml.read_msp(path("lib.msp"))
# charge 0 takes every charge of 1 to 3, the maximum included; the others keep their own
assert [e["name"] for e in entries] == ["PEPTIDEK/2", "SAMPLER/1", "SAMPLER/2", "SAMPLER/3", "LLDEMR/3"], entries
for entry in entries:
    name, peaks = entry["name"], entry["peaks"]
    mzs = [mz for mz, _, _ in peaks]
    assert mzs == sorted(mzs) and max(i for _, i, _ in peaks) == 1.0, name
    assert all(200.0 <= mz <= 2000.0 for mz in mzs), name
# the annotated ions sit at their masses
peptidek = dict((annotation, mz) for mz, _, annotation in entries[0]["peaks"])
for annotation, residues in (("y3", "DEK"), ("y5", "TIDEK"), ("b3", "PEP"), ("b6", "PEPTID")):
    expected = sum(MONO[r] for r in residues) + (WATER if annotation[0] == "y" else 0.0) + PROTON
    assert abs(peptidek[annotation] - expected) < 1e-3, (annotation, peptidek.get(annotation), expected)
with open(path("model.txt"), "rb") as a, open(path("back.txt"), "rb") as b:
    assert a.read() == b.read()

# min_charge = max_charge = 2: a charge-0 hit gives charge 2 alone
imsmzml.run("FragPredictorSynth", *synth, "-spectra_library_file", path("two.msp"), "-min_charge", 2, "-max_charge", 2)
assert [e["name"] for e in imsmzml.read_msp(path("two.msp"))] == ["PEPTIDEK/2", "SAMPLER/2", "LLDEMR/3"]

# charges an MSP library cannot hold (above 100): identification files do not hold them either, the range of
# charge 0 is bounded
write_idxml(path("huge.idXML"), [("PEPTIDEK", 2), ("SAMPLER", 2147483647)])
result = imsmzml.run("FragPredictorSynth", "-id_in", path("huge.idXML"), "-model_file", path("model.txt"),
                     "-spectra_library_file", path("huge.msp"), expect=13)
assert "huge.idXML" in result.stderr and "from -100 to 100: '2147483647'" in result.stderr, result.stderr
assert not os.path.exists(path("huge.msp"))
help_lines = imsmzml.run("FragPredictorSynth", "-help").stdout.splitlines()
for option in ("-min_charge", "-max_charge"):
    assert any(line.strip().startswith(option + " ") and "(max: 100)" in line for line in help_lines), help_lines
    imsmzml.run("FragPredictorSynth", *synth, "-spectra_library_file", path("x.msp"), option, 101, expect=6)
    assert not os.path.exists(path("x.msp"))

# identifications of MSP input are used without id_in; the library reads back the same
imsmzml.run("FragPredictorSynth", "-in", path("lib.msp"), "-model_file", path("model.txt"),
            "-spectra_library_file", path("again.msp"))
assert imsmzml.read_msp(path("again.msp")) == entries

# error exits
result = imsmzml.run("FragPredictorSynth", "-id_in", path("ids.idXML"), expect=7)
assert "The parameter 'spectra_library_file' must be given." in result.stdout, result.stdout
assert "model_file" not in result.stdout.replace("spectra_library_file", ""), result.stdout
result = imsmzml.run("FragPredictorSynth", "-id_in", path("ids.idXML"), "-spectra_library_file", path("x.msp"), expect=7)
assert "The parameter 'model_file' must be given." in result.stdout and not os.path.exists(path("x.msp")), result.stdout
imsmzml.run("FragPredictorSynth", *synth, "-spectra_library_file", path("x.txt"), expect=6)
result = imsmzml.run("FragPredictorSynth", *synth, "-in", path("empty.mzML"), path("empty.mzML"),
                     "-spectra_library_file", path("x.msp"), expect=11)
assert "the number should be equal" in result.stdout and not os.path.exists(path("x.msp")), result.stdout
with open(path("broken.txt"), "w", encoding="utf-8") as out:
    out.write("QuenarModel 1\nparameter max_isotope int many\nend\n")
result = imsmzml.run("FragPredictorSynth", "-id_in", path("ids.idXML"), "-model_file", path("broken.txt"),
                     "-spectra_library_file", path("x.msp"), expect=13)
assert "broken.txt" in result.stderr and "line 2" in result.stderr and not os.path.exists(path("x.msp")), result.stderr
print("ok")
