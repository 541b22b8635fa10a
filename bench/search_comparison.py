"""FragPredictorSearch beside comet-ms on the same spectra and target-decoy database (see
compare_search.sh). Both engines' best hit per spectrum (over the charges searched) enters one
target-decoy competition: a decoy is a hit whose proteins all start with DECOY_, the q-value at a
match is the smallest D/T at it or any worse match (ties count together)."""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "tools"))
import imsmzml  # noqa: E402

DECOY = "DECOY_"


def indexed_copy(mzml, path):
    """The same mzML wrapped as indexedmzML (comet-ms reads only indexed files)."""
    import hashlib
    with open(mzml, encoding="utf-8") as plain:
        body = plain.read().split("?>", 1)[1].strip()
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n<indexedmzML xmlns="http://psi.hupo.org/ms/mzml" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n')
    text = head + body + "\n"
    data = text.encode("utf-8")
    offsets = [(m.group(1).decode(), m.start()) for m in re.finditer(rb'<spectrum index="\d+" id="([^"]+)"', data)]
    index = '<indexList count="1">\n<index name="spectrum">\n' + "".join(
        f'<offset idRef="{ref}">{offset}</offset>\n' for ref, offset in offsets) + "</index>\n</indexList>\n"
    text += index + f"<indexListOffset>{len(data)}</indexListOffset>\n<fileChecksum>"
    checksum = hashlib.sha1(text.encode("utf-8")).hexdigest()
    with open(path, "w", encoding="utf-8") as out:
        out.write(text + checksum + "</fileChecksum>\n</indexedmzML>\n")


def q_values(matches, lower_better):
    """matches: {spectrum: (score, decoy, peptide)} -> {spectrum: q-value} of the targets."""
    order = sorted(matches.items(), key=lambda item: (item[1][0] if lower_better else -item[1][0], not item[1][1]))
    rates, decoys, targets, i = [], 0, 0, 0
    while i < len(order):
        j = i
        while j < len(order) and order[j][1][0] == order[i][1][0]:
            decoys += order[j][1][1]
            targets += not order[j][1][1]
            j += 1
        rates += [decoys / targets if targets else 1.0] * (j - i)
        i = j
    q, running = {}, 1.0
    for k in range(len(order) - 1, -1, -1):
        running = min(running, rates[k])
        if not order[k][1][1]:
            q[order[k][0]] = running
    return q


def ours(args, mzml, database, work):
    out = os.path.join(work, "quenar.idXML")
    start = time.perf_counter()
    subprocess.run([os.path.join(args.bin, "FragPredictorSearch"), "-no_progress", "-in", mzml, "-out", out,
                    "-model_file", args.model, "-peptide_db_file", database, "-fixed_modifications", "57.021464@C",
                    "-precursor_mass_tolerance", "2", "-peak_mass_tolerance", "1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    matches = {}
    for index, identification in enumerate(ET.parse(out).getroot().iter("PeptideIdentification")):
        hits = identification.findall("PeptideHit")
        if not hits:
            continue
        proteins = [e.get("protein") for e in hits[0].findall("PeptideEvidence")]
        peptide = re.sub(r"\([^)]*\)|\.", "", hits[0].get("sequence"))
        matches[index] = (float(hits[0].get("score")), all(p.startswith(DECOY) for p in proteins), peptide)
    return matches, wall


def comet(mzml, database, work):
    params = os.path.join(work, "comet.params")
    subprocess.run(["comet-ms", "-p"], cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    settings = {
        "database_name": database, "decoy_search": "0", "num_threads": "1",
        "peptide_mass_tolerance": "2.0", "peptide_mass_units": "0", "mass_type_parent": "0", "mass_type_fragment": "1",
        "precursor_tolerance_type": "0", "isotope_error": "0", "search_enzyme_number": "1", "num_enzyme_termini": "2",
        "allowed_missed_cleavage": "1", "variable_mod01": "0.0 X 0 3 -1 0 0 0.0", "fragment_bin_tol": "1.0005",
        "fragment_bin_offset": "0.4", "theoretical_fragment_ions": "0", "output_txtfile": "1",
        "output_pepxmlfile": "0", "num_output_lines": "1", "precursor_charge": "1 3", "override_charge": "1",
        "max_precursor_charge": "3", "minimum_peaks": "5", "digest_mass_range": "200.0 6000.0",
        "peptide_length_range": "1 63", "add_C_cysteine": "57.021464", "decoy_prefix": DECOY,
    }
    lines = []
    with open(os.path.join(work, "comet.params.new")) as template:
        for line in template:
            key = line.split("=", 1)[0].strip()
            lines.append(f"{key} = {settings.pop(key)}\n" if key in settings else line)
    with open(params, "w") as out:
        out.writelines(lines)
    indexed = os.path.join(work, "comet_spectra.mzML")
    indexed_copy(mzml, indexed)
    mzml = indexed
    start = time.perf_counter()
    log = subprocess.run(["comet-ms", f"-P{params}", mzml], cwd=work, capture_output=True, text=True)
    if log.returncode != 0 or not os.path.exists(os.path.splitext(mzml)[0] + ".txt"):
        sys.exit(f"comet-ms failed ({log.returncode}):\n{log.stdout}\n{log.stderr}")
    wall = time.perf_counter() - start
    txt = os.path.splitext(mzml)[0] + ".txt"
    matches = {}
    with open(txt) as table:
        next(table)
        header = next(table).rstrip("\n").split("\t")
        for line in table:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            spectrum = int(row["scan"]) - 1
            score = float(row["e-value"])
            proteins = row["protein"].split(",")
            hit = (score, all(p.startswith(DECOY) for p in proteins), row["plain_peptide"])
            if spectrum not in matches or score < matches[spectrum][0]:
                matches[spectrum] = hit
    return matches, wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--model", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--fasta", nargs="+", required=True)
    args = parser.parse_args()
    entries = imsmzml.read_msp(args.library)
    proteins = imsmzml.read_fasta(args.fasta)
    with tempfile.TemporaryDirectory() as work:
        database = os.path.join(work, "target_decoy.fasta")
        with open(database, "w") as out:
            for accession, sequence in proteins.items():
                out.write(f">{accession}\n{sequence}\n>{DECOY}{accession}\n{sequence[::-1]}\n")
        mzml = os.path.join(work, "spectra.mzML")
        imsmzml.write_mzml(mzml, [(float(i), [p[0] for p in e["peaks"]], [p[1] for p in e["peaks"]])
                                  for i, e in enumerate(entries)],
                           ms_levels=[2] * len(entries), precursors=[e["parent"] for e in entries])
        results = {"FragPredictorSearch": ours(args, mzml, database, work), "comet-ms": comet(mzml, database, work)}

    print(f"{len(entries)} spectra, {len(proteins)} target proteins and as many reversed decoys")
    accepted = {}
    print(f"{'engine':<22}{'PSMs at 1% FDR':>16}{'= library':>12}{'wall time (s)':>16}")
    for name, (matches, wall) in results.items():
        q = q_values(matches, lower_better=True)
        accepted[name] = {s for s, value in q.items() if value <= 0.01}
        correct = sum(matches[s][2] == entries[s]["sequence"] for s in accepted[name])
        print(f"{name:<22}{len(accepted[name]):>16}{correct:>12}{wall:>16.2f}")
    ours_matches, comet_matches = results["FragPredictorSearch"][0], results["comet-ms"][0]
    both = set(ours_matches) & set(comet_matches)
    agree = sum(ours_matches[s][2] == comet_matches[s][2] for s in both)
    print(f"top hits equal for {agree} of {len(both)} spectra that both engines answer")
    both_accepted = accepted["FragPredictorSearch"] & accepted["comet-ms"]
    agree_accepted = sum(ours_matches[s][2] == comet_matches[s][2] for s in both_accepted)
    print(f"and for {agree_accepted} of {len(both_accepted)} spectra that both accept at 1% FDR")
    ratio_ids = len(accepted["FragPredictorSearch"]) / max(1, len(accepted["comet-ms"]))
    ratio_time = results["FragPredictorSearch"][1] / max(1e-9, results["comet-ms"][1])
    print(f"identifications {ratio_ids:.2f}x comet-ms's, wall time {ratio_time:.2f}x")


if __name__ == "__main__":
    main()
