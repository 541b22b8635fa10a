"""Every program's outputs and exit codes: a file size limit (SIGXFSZ) stops each writer without a
temporary file and with the old target intact; outputs whose path cannot be used exit with 6 and
the real reason; names that are not UTF-8 name the file the user gave."""

import os
import resource
import shutil
import sys

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

source = os.environ.get("TARVEX_SOURCE", "../../..")
examples = os.path.join(source, "examples")
SIGXFSZ = 25
PREVIOUS = "previous content\n"


def write_idxml(path, count):
    ids = "\n".join(
        '<PeptideIdentification identifier="run" score_type="q-value" higher_score_better="false" '
        f'RT="{10 + i}" MZ="500.25"><PeptideHit sequence="PEPTIDEK" charge="2" score="0.01" rank="1"/>'
        f'<UserParam name="spectrum_reference" type="string" value="scan={i + 1}"/></PeptideIdentification>'
        for i in range(count))
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<IdXML version="1.0">\n'
                  '<IdentificationRun identifier="run" search_engine="Quenar" search_engine_version="beta"/>\n'
                  f"{ids}\n</IdXML>\n")


def inputs(work):
    """The inputs of every writer's program, once for all tests."""
    path = lambda name: os.path.join(work, name)  # noqa: E731
    imsmzml.write_mzml(path("map.mzML"), [(float(rt), [0.01 * j for j in range(60)], [1.0 + j for j in range(60)])
                                          for rt in range(20)])
    imsmzml.run("DriftPeakFinder", "-in", os.path.join(examples, "ims-reference-1.mzML"), "-out", path("features.featureXML"))
    write_idxml(path("ids.idXML"), 12)
    imsmzml.run("FragPredictorLearn", "-in", path("map.mzML"), "-trained_model_file", path("model.txt"))
    return path


def writers(path, out):
    """Per output format: the command line of a program that writes `out` in that format."""
    return {
        "mzML": ("DriftMapSlicer", "-in", path("map.mzML"), "-out", out + ".mzML"),
        "featureXML": ("DriftPeakFinder", "-in", os.path.join(examples, "ims-reference-1.mzML"), "-out", out + ".featureXML"),
        "consensusXML": ("LabelGroupMerger", "-in", path("features.featureXML"), path("features.featureXML"),
                         "-out", out + ".consensusXML"),
        "idXML": ("ElutionTimeFiller", "-in_msref", path("map.mzML"), "-in", path("ids.idXML"), "-out", out + ".idXML"),
        "mzIdentML": ("ElutionTimeFiller", "-in_msref", path("map.mzML"), "-in", path("ids.idXML"), "-out", out + ".mzid"),
        "MSP": ("FragPredictorSynth", "-id_in", path("ids.idXML"), "-model_file", path("model.txt"),
                "-spectra_library_file", out + ".msp"),
        "model": ("FragPredictorLearn", "-in", path("map.mzML"), "-trained_model_file", out + ".txt"),
        "text table": ("PlotTableWriter", "-in", path("map.mzML"), "-out", out + ".tsv"),
        "parameter file": ("DriftMapSlicer", "-write_ini", out + ".ini"),
    }


def limit_file_size():
    """A write beyond 512 bytes raises SIGXFSZ (`ulimit -f`), whose default action ends the process."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (512, 512))


def test_a_file_size_limit_leaves_no_temporary_file(work):
    path = inputs(work)
    for kind, (program, *args) in writers(path, os.path.join(work, "limited", "out")).items():
        folder = os.path.join(work, "limited")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        target = args[-1]
        with open(target, "w", encoding="ascii") as old:
            old.write(PREVIOUS)
        result = imsmzml.run(program, *args, expect=None, preexec_fn=limit_file_size)
        assert result.returncode == -SIGXFSZ, (kind, result.returncode, result.stderr[-2000:])
        with open(target, encoding="ascii") as kept:
            assert kept.read() == PREVIOUS, kind
        assert os.listdir(folder) == [os.path.basename(target)], (kind, os.listdir(folder))
        # without the limit the same call writes the file
        imsmzml.run(program, *args)
        assert os.path.getsize(target) > 512, kind


def test_unusable_output_paths_exit_with_6_and_the_reason(work):
    imsmzml.write_mzml(os.path.join(work, "map.mzML"), [(1.0, [0.1, 0.2], [3.0, 4.0])])
    os.symlink("loop.tsv", os.path.join(work, "loop.tsv"))
    os.symlink("missing/x.tsv", os.path.join(work, "dangling.tsv"))
    cases = [
        ("n" * 252 + ".tsv", "file name too long"),
        ("n" * 260 + ".tsv", "file name too long"),
        ("loop.tsv", "too many levels of symbolic links"),
        ("dangling.tsv", "the directory 'missing' does not exist; 'dangling.tsv' is a link to 'missing/x.tsv'"),
        ("missing/out.tsv", "the directory 'missing' does not exist"),
    ]
    for name, reason in cases:
        result = imsmzml.run("PlotTableWriter", "-in", "map.mzML", "-out", name, expect=None, cwd=work)
        if len(name) <= 255 and "/" not in name and not os.path.islink(os.path.join(work, name)):
            assert result.returncode == 0, (name, result.stderr)
            continue
        assert result.returncode == 6, (name, result.returncode, result.stderr)
        assert f"Error: the output file '{name}' given for the option -out cannot be written ({reason})." \
            in result.stderr, (name, result.stderr)
    # a name derived from the output's, too long for the file system: 6 with the reason as well
    imsmzml.run("DriftPeakFinder", "-in", os.path.join(examples, "ims-reference-1.mzML"), "-out", "f.featureXML",
                cwd=work)
    result = imsmzml.run("ElutionProfileBuilder", "-in_spec", os.path.join(examples, "ims-reference-1.mzML"),
                         "-in_feat", "f.featureXML", "-spectra_export", "None", "-split_chrom_file",
                         "-out", "n" * 240 + ".mzML", expect=6, cwd=work)
    assert "cannot be written (file name too long)." in result.stderr, result.stderr


def test_names_that_are_not_utf8_name_the_file(work):
    """Latin-1 names of an mzML, a featureXML and a text input, and of text outputs."""
    run = lambda *args: imsmzml.run(*args, errors="surrogateescape", cwd=work)  # noqa: E731  (names are echoed)
    name = lambda suffix: os.fsdecode(b"r\xfcn" + suffix)  # noqa: E731
    reference = os.path.join(examples, "ims-reference-1.mzML")
    shutil.copy(reference, os.path.join(work, name(b".mzML")))
    run("PlotTableWriter", "-in", name(b".mzML"), "-out", name(b".tsv"))
    with open(os.path.join(work, name(b".tsv")), encoding="ascii") as table:
        assert table.read().startswith("RT\tDT\tINT\n")

    run("DriftPeakFinder", "-in", reference, "-out", "features.featureXML")
    shutil.copy(os.path.join(work, "features.featureXML"), os.path.join(work, name(b".featureXML")))
    run("FeatureSheetBuilder", "-in_feat", name(b".featureXML"), "-in_spec", name(b".mzML"), "-out", name(b".csv"))
    assert os.path.getsize(os.path.join(work, name(b".csv"))) > 0

    with open(os.path.join(work, name(b".txt")), "w", encoding="ascii") as centroids:
        centroids.write("50.39,10.0\n")
    run("ElutionProfileBuilder", "-in_spec", name(b".mzML"), "-in_txt", name(b".txt"), "-out", "profiles.mzML")
    assert len(imsmzml.read_chromatograms(os.path.join(work, "profiles.mzML"))) == 1


sys.exit(imsmzml.run_tests(globals()))
