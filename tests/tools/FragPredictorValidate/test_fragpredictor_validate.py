"""FragPredictorValidate end to end: the grid search finds the planted lower m/z cut-off of a
library, writes the starting model when nothing is searched, and refuses unusable grids before
any work."""

import os
import sys

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

work = imsmzml.workdir("FragPredictorValidate_")
PEPTIDES = ["PEPTIDEK", "SAMPLER", "LLDEMR", "DFPIANGER", "VTSEPLK", "GYSLGNWVCAAK", "AEFVEVTK", "QTALVELLK",
            "HLVDEPQNLIK", "YLYEIAR", "LGEYGFQNALIVR", "KVPQVSTPTLVEVSR"]
GRID = ["lower_mz", "charge_remote_threshold", "charge_directed_threshold", "min_enhancement_factor",
        "side_chain_activation", "model_depth", "min_a_ion_intensity", "min_b_ion_intensity", "min_y_ion_intensity",
        "min_b_loss_intensity", "min_y_loss_intensity", "max_fragment_charge", "max_isotope",
        "max_fragment_charge_training"]


def path(name):
    return os.path.join(work, name)


def parameter(file, name):
    with open(file, encoding="utf-8") as f:
        return next(line.split(" ", 3)[3] for line in f.read().splitlines() if line.startswith(f"parameter {name} "))


def only(*enabled):
    """Command-line options that search only `enabled`."""
    options = []
    for name in GRID:
        options += [f"-grid_search_parameters:grid_search_{name}", "true" if name in enabled else "false"]
    return options


# planted library: spectra of a model that predicts nothing below m/z 300
imsmzml.write_mzml(path("empty.mzML"), [(1.0, [300.0], [1.0])])
imsmzml.run("FragPredictorLearn", "-in", path("empty.mzML"), "-trained_model_file", path("planted.txt"),
            "-Quenar_parameters:lower_mz", 300)
with open(path("peptides.idXML"), "w", encoding="utf-8") as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<IdXML version="1.0">\n'
              '<IdentificationRun identifier="run" search_engine="Quenar" search_engine_version="beta"/>\n'
              + "\n".join(f'<PeptideIdentification identifier="run" score_type="s" higher_score_better="false" RT="1" '
                          f'MZ="500"><PeptideHit sequence="{p}" charge="2" score="0" rank="1"/></PeptideIdentification>'
                          for p in PEPTIDES) + "\n</IdXML>\n")
imsmzml.run("FragPredictorSynth", "-id_in", path("peptides.idXML"), "-model_file", path("planted.txt"),
            "-spectra_library_file", path("library.msp"))

# the search over lower_mz 200, 250, ..., 400 from the default 200 finds 300, in two repeats
result = imsmzml.run("FragPredictorValidate", "-in", path("library.msp"), "-trained_model_file", path("best.txt"),
                     "-debug", 1, *only("lower_mz"), "-grid_search_parameters:lower_mz_min", 200,
                     "-grid_search_parameters:lower_mz_max", 400, "-grid_search_parameters:lower_mz_step_size", 50)
assert parameter(path("best.txt"), "lower_mz") == "300", parameter(path("best.txt"), "lower_mz")
lines = [line for line in result.stderr.splitlines() if line.startswith(("Repeat", "Optimizing"))]
assert lines == ["Repeat 1 of 2", "Optimizing parameter 'lower_mz'", "Repeat 2 of 2", "Optimizing parameter 'lower_mz'"], lines
with open(path("best.txt"), encoding="utf-8") as f:
    assert "trained_spectra 0" in f.read().splitlines()  # the written model is not trained

# nothing searched: the starting model, byte for byte as FragPredictorLearn writes it untrained
result = imsmzml.run("FragPredictorValidate", "-in", path("library.msp"), "-trained_model_file", path("start.txt"),
                     "-debug", 1, *only(), "-grid_search_parameters:number_of_repeats", 3,
                     "-Quenar_parameters:lower_mz", 300)
assert "Repeat 3 of 3" in result.stderr and "Optimizing" not in result.stderr
with open(path("start.txt"), "rb") as a, open(path("planted.txt"), "rb") as b:
    assert a.read() == b.read()

# unusable grids are refused before anything is read
for key, value in (("lower_mz_step_size", 0), ("max_isotope_step_size", -1), ("max_fragment_charge_max", 9)):
    result = imsmzml.run("FragPredictorValidate", "-in", path("library.msp"), "-trained_model_file", path("x.txt"),
                         "-debug", 1, f"-grid_search_parameters:{key}", value, expect=6)
    assert f"'{key.rsplit('_', 1)[0].removesuffix('_step')}'" in result.stderr, result.stderr
    assert "File type of parameter 'in'" not in result.stderr and not os.path.exists(path("x.txt")), result.stderr
# a disabled parameter's range is not read
imsmzml.run("FragPredictorValidate", "-in", path("library.msp"), *only(), "-grid_search_parameters:lower_mz_step_size", 0)
imsmzml.run("FragPredictorValidate", "-in", path("library.msp"), "-grid_search_parameters:number_of_repeats", 0, expect=6)
imsmzml.run("FragPredictorValidate", "-in", path("library.msp"), "-cross_validation_parameters:number_of_folds", 1, expect=6)

# the loops have bounds, shown in -help and refused before anything is read
help_lines = imsmzml.run("FragPredictorValidate", "-help").stdout.splitlines()
for option in ("-cross_validation_parameters:number_of_folds", "-grid_search_parameters:number_of_repeats"):
    at = next(i for i, line in enumerate(help_lines) if line.strip().startswith(option + " "))
    assert "(max: 100)" in " ".join(help_lines[at:at + 2]), help_lines[at:at + 2]
    result = imsmzml.run("FragPredictorValidate", "-in", path("library.msp"), "-debug", 1, option, 2147483647, expect=6)
    assert "File type of parameter 'in'" not in result.stderr, result.stderr
# folds outnumbering the library's 12 peptides are refused once the records are known; without a search they do not matter
result = imsmzml.run("FragPredictorValidate", "-in", path("library.msp"), "-trained_model_file", path("x.txt"),
                     *only("lower_mz"), "-cross_validation_parameters:number_of_folds", 13, expect=6)
assert "number_of_folds is 13, but the training records hold 12 peptides" in result.stderr, result.stderr
assert not os.path.exists(path("x.txt"))
imsmzml.run("FragPredictorValidate", "-in", path("library.msp"), *only(), "-cross_validation_parameters:number_of_folds", 13)

result = imsmzml.run("FragPredictorValidate", "-id_in", path("peptides.idXML"), expect=11)
assert "Spectra and identification are needed." in result.stdout, result.stdout
result = imsmzml.run("FragPredictorValidate", "-in", path("empty.mzML"), "-id_in", path("peptides.idXML"),
                     path("peptides.idXML"), *only(), expect=11)
assert "the number should be equal" in result.stdout, result.stdout
print("ok")
