"""A search of the shared ion-trap spectra passed on as a user would: the search names each
identification's spectrum and each evidence's place in its protein, ElutionTimeFiller gives every
identification the RT of its spectrum and writes mzIdentML, which ProteoWizard's idconvert turns
into pepXML with every PSM, its spectrum, score and decoy protein, and into mzIdentML of its own
that keeps the decoy flags."""

import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

source = os.environ.get("TARVEX_SOURCE", "../../..")
sys.path.insert(0, os.path.join(source, "tests", "tools"))
import imsmzml  # noqa: E402

model_file = os.path.join(source, "tests", "data", "id", "quenar-prior.model")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def tryptic_peptides(protein):
    sites = [0] + [i + 1 for i in range(len(protein) - 1) if protein[i] in "KR" and protein[i + 1] != "P"]
    sites.append(len(protein))
    return {protein[sites[i]:sites[j]] for i in range(len(sites) - 1) for j in (i + 1, i + 2) if j < len(sites)}


def searched_run(work):
    """The library's spectra of peptides the search can find, as mzML (RT 10 + 3 s per spectrum),
    and a database of their proteins with reversed DECOY_ copies."""
    library = imsmzml.shared_file("data", "id", "nist-bsa_consensus.subset.msp")
    fastas = [imsmzml.shared_file("data", "id", name) for name in ("BSA.fasta", "Tryp_Pig_Bov.fasta")]
    proteins = imsmzml.read_fasta(fastas)
    database = os.path.join(work, "target_decoy.fasta")
    with open(database, "w") as out:
        for accession, sequence in proteins.items():
            out.write(f">{accession}\n{sequence}\n>DECOY_{accession}\n{sequence[::-1]}\n")
    digest = set().union(*(tryptic_peptides(p) for p in proteins.values()))
    entries = [e for e in imsmzml.read_msp(library) if e["charge"] <= 3 and e["sequence"] in digest
               and all(m.split(",")[-1] == "Carbamidomethyl" for m in e["mods"].split("/")[1:])
               and e["mods"].count("Carbamidomethyl") == e["sequence"].count("C")]
    spectra = [(10.0 + 3.0 * i, [p[0] for p in e["peaks"]], [p[1] for p in e["peaks"]]) for i, e in enumerate(entries)]
    mzml = os.path.join(work, "library.mzML")
    imsmzml.write_mzml(mzml, spectra, ms_levels=[2] * len(entries), precursors=[e["parent"] for e in entries])
    return mzml, database, proteins, {f"scan={i + 1}": rt for i, (rt, _, _) in enumerate(spectra)}


def check_search_record(idxml, native_ids, proteins):
    """What the search records of what it knows: identifications pair with the MS2 spectra in
    order and name their native IDs; every evidence names the peptide's place in its protein
    (from 0, end inclusive) and the residues around it ("[" and "]" at the protein's ends)."""
    root = ET.parse(idxml).getroot()
    identifications = list(root.iter("PeptideIdentification"))
    assert len(identifications) == len(native_ids), (len(identifications), len(native_ids))
    for identification, native_id in zip(identifications, native_ids):
        references = [p.get("value") for p in identification.findall("UserParam") if p.get("name") == "spectrum_reference"]
        assert references == [native_id], (references, native_id)
        for hit in identification.findall("PeptideHit"):
            peptide = re.sub(r"\([^)]*\)|\.", "", hit.get("sequence"))
            for evidence in hit.findall("PeptideEvidence"):
                accession = evidence.get("protein")
                protein = proteins[accession] if accession in proteins else proteins[accession[6:]][::-1]
                start, end = int(evidence.get("start")), int(evidence.get("end"))
                assert protein[start:end + 1] == peptide, (accession, start, end, peptide)
                flanks = (protein[start - 1] if start else "[", protein[end + 1] if end + 1 < len(protein) else "]")
                assert (evidence.get("aa_before"), evidence.get("aa_after")) == flanks, (accession, peptide, evidence.attrib)


def psms_of_idxml(idxml):
    """(native ID, sequence, score, decoy) of every hit, in file order."""
    rows = []
    for identification in ET.parse(idxml).getroot().iter("PeptideIdentification"):
        reference = next(p.get("value") for p in identification.findall("UserParam") if p.get("name") == "spectrum_reference")
        for hit in identification.findall("PeptideHit"):
            proteins = [e.get("protein") for e in hit.findall("PeptideEvidence")]
            decoy = bool(proteins) and all(p.startswith("DECOY_") for p in proteins)
            rows.append((reference, re.sub(r"\([^)]*\)|\.", "", hit.get("sequence")), float(hit.get("score")), decoy))
    return rows


def psms_of_pepxml(pepxml):
    """(native ID, sequence, scores, decoy) of every search hit, and the spectrum names. pepXML
    gives the native ID of a scan-numbered spectrum as its scan number."""
    rows, spectra = [], []
    for query in ET.parse(pepxml).getroot().iter():
        if local(query.tag) != "spectrum_query":
            continue
        spectra.append(query.get("spectrum"))
        native_id = query.get("spectrumNativeID") or "scan=" + query.get("start_scan")
        for hit in query.iter():
            if local(hit.tag) != "search_hit":
                continue
            proteins = [hit.get("protein")] + [a.get("protein") for a in hit if local(a.tag) == "alternative_protein"]
            scores = {s.get("name"): float(s.get("value")) for s in hit if local(s.tag) == "search_score"}
            rows.append((native_id, hit.get("peptide"), scores, all(p.startswith("DECOY_") for p in proteins)))
    return rows, spectra


def decoy_flags(mzid):
    """isDecoy of the evidences of every item, by the item's peptide sequence and spectrum."""
    root = ET.parse(mzid).getroot()
    peptides = {e.get("id"): "".join(c.text or "" for c in e if local(c.tag) == "PeptideSequence")
                for e in root.iter() if local(e.tag) == "Peptide"}
    evidences = {e.get("id"): e.get("isDecoy") == "true" for e in root.iter() if local(e.tag) == "PeptideEvidence"}
    flags = {}
    for result in root.iter():
        if local(result.tag) != "SpectrumIdentificationResult":
            continue
        for item in result:
            if local(item.tag) == "SpectrumIdentificationItem":
                refs = [r.get("peptideEvidence_ref") for r in item if local(r.tag) == "PeptideEvidenceRef"]
                flags[(result.get("spectrumID"), peptides[item.get("peptide_ref")])] = all(evidences[r] for r in refs)
    return flags


def main():
    if not os.environ.get("TARVEX_BIN"):
        print("TARVEX_BIN not set")
        return 77
    if not shutil.which("idconvert"):
        sys.exit("idconvert (Debian libpwiz-tools, installed by scripts/setup) is missing")
    work = imsmzml.workdir("SearchOutput_")
    mzml, database, proteins, rt_of = searched_run(work)
    search = os.path.join(work, "search.idXML")
    imsmzml.run("FragPredictorSearch", "-in", mzml, "-out", search, "-model_file", model_file,
                "-peptide_db_file", database, "-fixed_modifications", "57.021464@C", "-max_candidates", "3")
    check_search_record(search, list(rt_of), proteins)
    psms = psms_of_idxml(search)
    assert len(psms) >= 200 and any(decoy for *_, decoy in psms) and not all(decoy for *_, decoy in psms), len(psms)

    # every identification of the search gets the RT of its spectrum
    mzid = os.path.join(work, "search.mzid")
    result = imsmzml.run("ElutionTimeFiller", "-in_msref", mzml, "-in", search, "-out", mzid)
    assert f"Annotated {len(rt_of)} peptides." in result.stdout.splitlines(), result.stdout
    schema = imsmzml.shared_file("cv", "schema", "mzIdentML1.1.0.xsd")
    assert imsmzml.schema_errors(mzid, schema) == "", imsmzml.schema_errors(mzid, schema)
    for result in ET.parse(mzid).getroot().iter():
        if local(result.tag) == "SpectrumIdentificationResult":
            rts = [float(p.get("value")) for p in result if p.get("accession") == "MS:1000894"]
            assert rts == [rt_of[result.get("spectrumID")]], (result.get("spectrumID"), rts)

    # idconvert reads every PSM with its spectrum, score and decoy protein
    pepxml_dir = os.path.join(work, "pepxml")
    converted = subprocess.run(["idconvert", mzid, "--pepXML", "-o", pepxml_dir], capture_output=True, text=True)
    assert converted.returncode == 0, converted.stdout + converted.stderr
    rows, spectra = psms_of_pepxml(os.path.join(pepxml_dir, "search.pepXML"))
    assert len(rows) == len(psms), (len(rows), len(psms))
    for (reference, sequence, score, decoy), (native_id, peptide, scores, pep_decoy) in zip(psms, rows):
        assert (native_id, peptide, pep_decoy) == (reference, sequence, decoy), ((reference, sequence, decoy), rows[0])
        assert any(abs(value - score) <= 1e-12 * max(1.0, abs(score)) for value in scores.values()), (score, scores)
    # a query per spectrum and charge, named by the spectra file of the search: "library.<scan>.<scan>.<charge>"
    expected = {f"library.{n}.{n}" for n in (r.split("=")[1] for r in rt_of)}
    assert {name.rsplit(".", 1)[0] for name in spectra} == expected, spectra[:3]

    # and keeps the decoy flag of every evidence in mzIdentML of its own
    mzid_dir = os.path.join(work, "mzid")
    converted = subprocess.run(["idconvert", mzid, "--mzIdentML", "-o", mzid_dir], capture_output=True, text=True)
    assert converted.returncode == 0, converted.stdout + converted.stderr
    ours, theirs = decoy_flags(mzid), decoy_flags(os.path.join(mzid_dir, "search.mzid"))
    assert theirs == ours and sum(ours.values()) == len({(r, s) for r, s, _, d in psms if d}), (len(theirs), len(ours))
    print(f"{len(psms)} PSMs of {len(rt_of)} spectra, {sum(ours.values())} decoys, through idconvert")
    return 0


if __name__ == "__main__":
    sys.exit(main())
