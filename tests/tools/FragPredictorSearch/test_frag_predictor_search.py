"""FragPredictorSearch end to end: spectra of known peptides identified against a target-decoy
database, the spectra that are not searched, score directions, the cut of the hit lists, the
fragment tolerance, the real ion-trap spectra of the shared library, and failed runs."""

import os
import re
import sys
import xml.etree.ElementTree as ET

source = os.environ.get("TARVEX_SOURCE", "../../..")
sys.path.insert(0, os.path.join(source, "tests", "tools"))
import imsmzml  # noqa: E402

model_file = os.path.join(source, "tests", "data", "id", "quenar-prior.model")

PROTON = 1.007276466812
WATER = 18.0105646837
RESIDUE = {"G": 57.02146, "A": 71.03711, "S": 87.03203, "P": 97.05276, "V": 99.06841, "T": 101.04768,
           "C": 103.00919, "L": 113.08406, "I": 113.08406, "N": 114.04293, "D": 115.02694, "Q": 128.05858,
           "K": 128.09496, "E": 129.04259, "M": 131.04049, "H": 137.05891, "F": 147.06841, "R": 156.10111,
           "Y": 163.06333, "W": 186.07931}
CARBAMIDOMETHYL = 57.021464

PROTEINS = {
    "sp|P1|ALPHA": "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQAPILSRVGDGTQDNLSGAEKAVQVKVKALPDAQFEVVHSLAKWKR",
    "sp|P2|BETA": "MSDLEGTFVSNWLPEAKGQTVYDHPLAGMDFSLTEKNLVQGSWPVGAFDEYLKRPLTEGHNFWSTDAVLQGR",
    "sp|P3|GAMMA": "GLSDGEWQQVLNVWGKVEADIAGHGQEVLIRLFTGHPETLEKFDKFKHLKTEAEMKASEDLKKHGTVVLTALGGILKK",
}
PLANTED = [("QISFVK", 2), ("LGLIEVQAPILSR", 2), ("GQTVYDHPLAGMDFSLTEK", 3), ("NLVQGSWPVGAFDEYLK", 2),
           ("VEADIAGHGQEVLIR", 2), ("HGTVVLTALGGILK", 2), ("SHFSR", 1), ("LFTGHPETLEK", 3)]


def work_path(work, name):
    return os.path.join(work, name)


def write_database(path, proteins, decoys=True):
    with open(path, "w") as out:
        for accession, sequence in proteins.items():
            out.write(f">{accession}\n{sequence}\n")
            if decoys:
                out.write(f">DECOY_{accession}\n{sequence[::-1]}\n")


def fragment_spectrum(sequence, charge, shift=0.0, mods=None):
    """b and y ions at charges 1 to max(1, charge - 1), y stronger, with a few noise peaks."""
    mods = mods or {}
    masses = [RESIDUE[aa] + mods.get(aa, 0.0) for aa in sequence]
    peaks = {}
    for z in range(1, max(1, charge - 1) + 1):
        for cut in range(1, len(masses)):
            b = (sum(masses[:cut]) + z * PROTON) / z + shift
            y = (sum(masses[cut:]) + WATER + z * PROTON) / z + shift
            peaks[round(b, 4)] = 40.0 / z
            peaks[round(y, 4)] = 100.0 / z
    for k, noise in enumerate((151.3, 433.7, 689.2, 921.9)):
        peaks.setdefault(noise, 5.0 + k)
    positions = sorted(peaks)
    return positions, [peaks[p] for p in positions]


def precursor_mz(sequence, charge, mods=None):
    mods = mods or {}
    mass = sum(RESIDUE[aa] + mods.get(aa, 0.0) for aa in sequence) + WATER
    return (mass + charge * PROTON) / charge


def identifications(path):
    """(run attributes, [(RT, higher_score_better, score_type, identifier, hits)]), hits as
    (unmodified sequence, charge, score, [protein accessions])."""
    root = ET.parse(path).getroot()
    run = root.find("IdentificationRun")
    rows = []
    for identification in root.iter("PeptideIdentification"):
        hits = [(re.sub(r"\([^)]*\)|\.", "", hit.get("sequence")), int(hit.get("charge")), float(hit.get("score")),
                 [e.get("protein") for e in hit.findall("PeptideEvidence")])
                for hit in identification.findall("PeptideHit")]
        rows.append((float(identification.get("RT")), identification.get("higher_score_better"),
                     identification.get("score_type"), identification.get("identifier"), hits))
    return run, rows


def search(work, spectra_file, database, out, *extra, expect=0):
    return imsmzml.run("FragPredictorSearch", "-in", spectra_file, "-out", out, "-model_file", model_file,
                       "-peptide_db_file", database, *extra, expect=expect)


def planted_run(work, shift=0.0):
    """Spectra of PLANTED (MS2), an MS1 spectrum, an MS2 spectrum without precursor, one of MS
    level 0 and one of MS level 3; returns the mzML path."""
    spectra, levels, precursors = [], [], []
    for index, (sequence, charge) in enumerate(PLANTED):
        positions, intensities = fragment_spectrum(sequence, charge, shift)
        spectra.append((10.0 * (index + 1), positions, intensities))
        levels.append(2)
        precursors.append((precursor_mz(sequence, charge), charge))
    extra = [(1.0, 1, None), (95.0, 2, None), (96.0, 0, precursor_mz("QISFVK", 2)), (97.0, 3, 300.0)]
    for rt, level, precursor in extra:
        positions, intensities = fragment_spectrum("QISFVK", 2)
        spectra.append((rt, positions, intensities))
        levels.append(level)
        precursors.append(precursor)
    path = work_path(work, f"planted{shift}.mzML")
    imsmzml.write_mzml(path, spectra, ms_levels=levels, precursors=precursors)
    return path


def test_identifies_planted_peptides_and_pairs_identifications_with_ms2_spectra(work):
    database = work_path(work, "db.fasta")
    write_database(database, PROTEINS)
    out = work_path(work, "planted.idXML")
    result = search(work, planted_run(work), database, out)
    assert "Warning: MSLevel is 0, assuming MSLevel 2" in result.stdout, result.stdout
    assert "has no precursor" in result.stdout, result.stdout
    run, rows = identifications(out)
    assert run.get("identifier") == "Quenar_" and run.get("search_engine") == "Quenar"
    assert run.get("search_engine_version") == "beta"
    # The planted spectra, the one without precursor (no hits) and the one of level 0; not MS1 or MS3.
    assert [rt for rt, *_ in rows] == [10.0 * (i + 1) for i in range(len(PLANTED))] + [95.0, 96.0]
    for (sequence, charge), (rt, higher, score_type, identifier, hits) in zip(PLANTED, rows):
        assert hits and hits[0][0] == sequence and hits[0][1] == charge, (sequence, hits[:3])
        assert any(a.startswith("sp|P") for a in hits[0][3]) and not hits[0][3][0].startswith("DECOY_")
        assert len(hits) <= 20
    assert rows[-2][4] == [] and rows[-1][4][0][0] == "QISFVK"
    for rt, higher, score_type, identifier, hits in rows:
        assert (higher, score_type, identifier) == ("false", "E-value", "Quenar_")
        scores = [h[2] for h in hits]
        assert scores == sorted(scores)
    parameters = run.find("SearchParameters")
    assert parameters.get("db") == database and parameters.get("fragment_mass_tolerance") == "1"
    assert parameters.get("precursor_mass_tolerance") == "2"


def test_engine_scores_are_higher_better_and_hit_lists_are_cut(work):
    database = work_path(work, "db.fasta")
    write_database(database, PROTEINS)
    out = work_path(work, "own.idXML")
    search(work, planted_run(work), database, out, "-scoring:do_not_use_evalue_scoring", "-max_candidates", "2")
    _, rows = identifications(out)
    for (sequence, _), (rt, higher, score_type, identifier, hits) in zip(PLANTED, rows):
        assert (higher, score_type) == ("true", "Quenar")
        assert 1 <= len(hits) <= 2 and hits[0][0] == sequence
        assert [h[2] for h in hits] == sorted((h[2] for h in hits), reverse=True)


def test_peak_mass_tolerance_reaches_the_engine(work):
    """Fragments 0.3 Th off: found in 1 Th bins, lost in 0.02 Th bins."""
    database = work_path(work, "db.fasta")
    write_database(database, PROTEINS)
    shifted = planted_run(work, shift=0.3)
    found = {}
    for tolerance in ("1.0", "0.02"):
        out = work_path(work, f"tol{tolerance}.idXML")
        search(work, shifted, database, out, "-peak_mass_tolerance", tolerance)
        _, rows = identifications(out)
        found[tolerance] = sum(bool(hits) and hits[0][0] == sequence for (sequence, _), (*_, hits) in zip(PLANTED, rows))
    assert found["1.0"] == len(PLANTED) and found["0.02"] <= len(PLANTED) // 2, found



def tryptic_peptides(protein):
    sites = [0] + [i + 1 for i in range(len(protein) - 1) if protein[i] in "KR" and protein[i + 1] != "P"]
    sites.append(len(protein))
    return {protein[sites[i]:sites[j]] for i in range(len(sites) - 1) for j in (i + 1, i + 2) if j < len(sites)}


def test_real_ion_trap_spectra_against_fasta_with_reversed_decoys(work):
    library = imsmzml.shared_file("data", "id", "nist-bsa_consensus.subset.msp")
    fastas = [imsmzml.shared_file("data", "id", name) for name in ("BSA.fasta", "Tryp_Pig_Bov.fasta")]
    proteins = imsmzml.read_fasta(fastas)
    database = work_path(work, "target_decoy.fasta")
    write_database(database, proteins)
    digest = set().union(*(tryptic_peptides(p) for p in proteins.values()))

    # Spectra of peptides the search can find: tryptic, charge 1-3, only carbamidomethylated C.
    entries = [e for e in imsmzml.read_msp(library) if e["charge"] <= 3 and e["sequence"] in digest
               and all(m.split(",")[-1] == "Carbamidomethyl" for m in e["mods"].split("/")[1:])
               and e["mods"].count("Carbamidomethyl") == e["sequence"].count("C")]
    assert len(entries) >= 100, len(entries)
    spectra = [(float(i), [p[0] for p in e["peaks"]], [p[1] for p in e["peaks"]]) for i, e in enumerate(entries)]
    mzml = work_path(work, "library.mzML")
    imsmzml.write_mzml(mzml, spectra, ms_levels=[2] * len(entries), precursors=[e["parent"] for e in entries])
    out = work_path(work, "library.idXML")
    search(work, mzml, database, out, "-fixed_modifications", "57.021464@C")
    _, rows = identifications(out)
    assert len(rows) == len(entries)
    agree = sum(bool(hits) and hits[0][0] == e["sequence"] for e, (*_, hits) in zip(entries, rows))
    print(f"top hit equals the library's peptide for {agree} of {len(entries)} spectra")
    assert agree >= 0.9 * len(entries), (agree, len(entries))


def test_failed_runs(work):
    database = work_path(work, "db.fasta")
    write_database(database, PROTEINS)
    spectra = planted_run(work)
    out = work_path(work, "failed.idXML")
    imsmzml.run("FragPredictorSearch", "-in", spectra, "-out", out, "-peptide_db_file", database, expect=7)
    broken_model = work_path(work, "broken.model")
    with open(broken_model, "w") as model:
        model.write("QuenarModel 99\n")
    result = imsmzml.run("FragPredictorSearch", "-in", spectra, "-out", out, "-model_file", broken_model,
                         "-peptide_db_file", database, expect=13).stderr
    assert "broken.model" in result, result
    broken_db = work_path(work, "broken.txt")
    with open(broken_db, "w") as db:
        db.write("PEPTIDEK 500.0\n")
    result = search(work, spectra, broken_db, out, expect=13).stderr
    assert "broken.txt" in result, result
    assert not os.path.exists(out)


def evidences_and_references(path):
    """[(spectrum_reference, [(protein, start, end, before, after) of the first hit])]."""
    rows = []
    for identification in ET.parse(path).getroot().iter("PeptideIdentification"):
        reference = next((p.get("value") for p in identification.findall("UserParam")
                          if p.get("name") == "spectrum_reference"), None)
        hits = identification.findall("PeptideHit")
        evidences = [(e.get("protein"), e.get("start"), e.get("end"), e.get("aa_before"), e.get("aa_after"))
                     for e in hits[0].findall("PeptideEvidence")] if hits else []
        rows.append((reference, evidences))
    return rows


def test_identifications_name_their_spectrum_and_where_the_peptide_sits(work):
    """spectrum_reference is the native ID, evidences hold positions and flanking residues, and
    ElutionTimeFiller puts the RT of its spectrum on every identification of the output."""
    database = work_path(work, "db.fasta")
    write_database(database, PROTEINS)
    spectra = planted_run(work)
    out = work_path(work, "evidences.idXML")
    search(work, spectra, database, out)
    rows = evidences_and_references(out)
    ids = [f"scan={i + 1}" for i in range(len(PLANTED))]
    assert [reference for reference, _ in rows[:len(PLANTED)]] == ids
    for (sequence, _), (_, evidences) in zip(PLANTED, rows):
        target = [e for e in evidences if not e[0].startswith("DECOY_")]
        assert len(target) == 1, evidences
        protein, start, end, before, after = target[0]
        text = PROTEINS[protein]
        assert text[int(start):int(end) + 1] == sequence
        assert before == (text[int(start) - 1] if int(start) > 0 else "[")
        assert after == (text[int(end) + 1] if int(end) + 1 < len(text) else "]")
    annotated = work_path(work, "annotated.idXML")
    result = imsmzml.run("ElutionTimeFiller", "-in", out, "-in_msref", spectra, "-out", annotated)
    assert f"Annotated {len(rows)} peptides." in result.stdout + result.stderr, result.stdout


def test_heavy_peptides_and_stray_peaks(work):
    """A 3,400-Da peptide is found at the default tolerance (its average mass is 2 Da above the
    monoisotopic one), and one peak at m/z 1e12 changes nothing."""
    heavy = "GLSDGEWQQVLNVWGKVEADIAGHGQEVLIR"
    proteins = dict(PROTEINS, **{"sp|P4|HEAVY": "MK" + heavy + "LFTGHPETLEK"})
    database = work_path(work, "heavy.fasta")
    write_database(database, proteins)
    mass = precursor_mz(heavy, 1) - PROTON
    assert mass > 3400, mass
    positions, intensities = fragment_spectrum(heavy, 3)
    spectra = [(10.0, positions, intensities), (20.0, positions + [1e12], intensities + [1000.0])]
    mzml = work_path(work, "heavy.mzML")
    imsmzml.write_mzml(mzml, spectra, ms_levels=[2, 2], precursors=[(precursor_mz(heavy, 3), 3)] * 2)
    out = work_path(work, "heavy.idXML")
    search(work, mzml, database, out)
    _, rows = identifications(out)
    assert [hits[0][0] for *_, hits in rows] == [heavy, heavy], rows
    # The engine scores the stray peak's spectrum as the other (the E-values rest on chance
    # matches drawn for each spectrum).
    engine_scores = [float(identification.find("PeptideHit/UserParam[@name='quenar_score']").get("value"))
                     for identification in ET.parse(out).getroot().iter("PeptideIdentification")]
    assert engine_scores[0] == engine_scores[1], engine_scores


def test_bad_parameters_exit_6_before_any_file_is_read(work):
    broken = work_path(work, "broken.mzML")
    with open(broken, "w") as out:
        out.write("<mzML>not a spectrum file")
    database = work_path(work, "broken.fasta")
    with open(database, "w") as out:
        out.write("PEP1DE\n")
    out = work_path(work, "bad.idXML")
    for option, value, named in [
            ("-peak_mass_tolerance", "0", "peak_mass_tolerance"),
            ("-peak_mass_tolerance", "1e-300", "peak_mass_tolerance"),
            ("-precursor_mass_tolerance", "-1", "precursor_mass_tolerance"),
            ("-precursor_mass_tolerance", "nan", "precursor_mass_tolerance"),
            ("-upper_mz", "1e308", "upper_mz"),
            ("-lower_mz", "5000", "lower_mz"),
            ("-max_pre_candidates", "0", "max_pre_candidates"),
            ("-max_candidates", "0", "max_candidates"),
            ("-fixed_modifications", "NoSuchModification", "fixed_modifications"),
            ("-model:charge_directed_threshold", "2", "model:charge_directed_threshold"),
            ("-model:model_depth", "99", "model:model_depth"),
            ("-scoring:survival_function_bin_size", "1", "survival_function_bin_size"),
            ("-scoring:survival_function_bin_size", "2147483647", "survival_function_bin_size"),
            ("-scoring:global_linear_fitting_threshold", "1.5", "global_linear_fitting_threshold")]:
        result = search(work, broken, database, out, option, value, expect=6)
        assert named in result.stderr, (option, value, result.stderr)
    help_text = imsmzml.run("FragPredictorSearch", "-help").stdout
    assert "100000" in help_text, help_text


def test_database_texts(work):
    """B, J, X and Z leave out the peptide in both forms; a header that is not UTF-8 is refused."""
    database = work_path(work, "ambiguous.txt")
    with open(database, "w") as out:
        out.write("PEPBIDEK 500.0 1\nSAZPLER 400.0 1\nMKQISFVKXXR\nQISFVK 400.0 1\n")
    spectra = planted_run(work)
    out = work_path(work, "ambiguous.idXML")
    result = search(work, spectra, database, out)
    assert "letter without a mass" in result.stdout, result.stdout
    _, rows = identifications(out)
    assert rows[0][4][0][0] == "QISFVK"
    latin = work_path(work, "latin1.fasta")
    with open(latin, "wb") as out_file:
        out_file.write(b">P1 prot\xe9ine\nMKQISFVK\n")
    result = search(work, spectra, latin, work_path(work, "latin1.idXML"), expect=13)
    assert "latin1.fasta" in result.stderr and "line 1" in result.stderr and "UTF-8" in result.stderr, result.stderr


def main():
    return imsmzml.run_tests(globals())


if __name__ == "__main__":
    sys.exit(main())
